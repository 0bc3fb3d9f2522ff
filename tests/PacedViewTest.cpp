#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PacedView.h"
#include "tests/support/FakeView.h"
#include "tests/support/PlatformFakes.h"

namespace vantorell {
namespace {

class SteppedClock : public platform::IClock {
public:
    std::int64_t ms = 5'000'000;
    platform::LocalTime Now() override { return {2024, 3, 5, 14, 7, 9}; }
    std::int64_t MonotonicMilliseconds() override { return ms; }
};

// Writes every call it gets into one log, so that the order shows.
class LoggingView : public test::FakeView {
public:
    std::vector<std::string> log;
    bool watched = true;
    bool Watched() override { return watched; }
    void SetStatus(const std::string& text) override {
        log.push_back("status " + text);
        FakeView::SetStatus(text);
    }
    void SetGaugePosition(std::int64_t kb) override {
        log.push_back("gauge " + std::to_string(kb));
        FakeView::SetGaugePosition(kb);
    }
    void SetGaugeMax(std::int64_t kb) override {
        log.push_back("max " + std::to_string(kb));
        FakeView::SetGaugeMax(kb);
    }
    void ProcessEvents() override {
        log.push_back("events");
        FakeView::ProcessEvents();
    }
    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override {
        log.push_back("box " + text);
        return FakeView::ShowMessage(text, icon, buttons);
    }
};

// A run's burst: 20,000 files' status texts, gauge moves and event rounds over 4 seconds. A
// watched window gets a few dozen updates a second, an unwatched one next to none, and both
// end with the last text and position once flushed.
TEST(PacedView, BurstsReachTheWindowAtAPaceAPersonCanFollow) {
    struct Case {
        bool watched;
        std::size_t maxUpdates, maxEventRounds;
    };
    const Case cases[] = {{true, 4000 / 40 + 2, 4000 / 40 + 2},
                          {false, 4000 / 1000 + 2, 4000 / 100 + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watched ? "watched" : "unwatched");
        LoggingView window;
        window.watched = c.watched;
        SteppedClock clock;
        PacedView view(window, clock);
        view.SetGaugeMax(1'000'000);
        for (int i = 0; i < 20000; ++i) {
            clock.ms += i % 5 == 0 ? 1 : 0;
            view.SetStatus("Pobieranie pliku plik" + std::to_string(i) + ".dat");
            view.SetGaugePosition(i * 10);
            view.ProcessEvents();
        }
        view.Flush();

        EXPECT_LE(window.statuses.size(), c.maxUpdates);
        EXPECT_LE(window.gaugePositions.size(), c.maxUpdates);
        EXPECT_GE(window.statuses.size(), 2u);
        EXPECT_LE(static_cast<std::size_t>(window.eventsProcessed), c.maxEventRounds);
        EXPECT_GE(window.eventsProcessed, 2);
        EXPECT_EQ(window.statuses.front(), "Pobieranie pliku plik0.dat");
        EXPECT_EQ(window.statuses.back(), "Pobieranie pliku plik19999.dat");
        EXPECT_EQ(window.gaugePositions.back(), 199990);
    }
}

TEST(PacedView, HeldUpdatesGoOutBeforeEverythingElseAndInOrder) {
    LoggingView window;
    SteppedClock clock;
    PacedView view(window, clock);

    view.SetStatus("Trwa pobieranie składników...");  // the first goes out at once
    view.SetGaugePosition(0);                         // held: too soon after the first
    view.SetStatus("Pobieranie pliku a.dll");         // held
    view.SetGaugeMax(20);
    view.SetGaugePosition(35);  // beyond the maximum: the bar's end
    view.ShowMessage("Błąd", MsgIcon::Error, MsgButtons::Ok);
    clock.ms -= 60'000;  // a clock set back does not freeze the window
    view.SetStatus("Trwa instalowanie składników...");

    EXPECT_EQ(window.log, (std::vector<std::string>{
                              "status Trwa pobieranie składników...",
                              "status Pobieranie pliku a.dll",
                              "gauge 0",
                              "max 20",
                              "gauge 20",
                              "box Błąd",
                              "status Trwa instalowanie składników...",
                          }));
}

// Without a steady clock of its own a platform counts whole seconds of local time.
TEST(ClockDefault, CountsWholeSecondsOfLocalTime) {
    struct Case {
        platform::LocalTime from, to;
        std::int64_t ms;
    };
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 1}, 1000},
        {{2024, 2, 28, 23, 59, 59}, {2024, 2, 29, 0, 0, 0}, 1000},
        {{2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0}, 1000},
        {{2024, 3, 5, 14, 7, 9}, {2025, 3, 5, 14, 7, 9}, 365LL * 86'400'000},
        {{2100, 2, 28, 12, 0, 0}, {2100, 3, 1, 12, 0, 0}, 86'400'000},
    };
    test::FixedClock clock;
    clock.now = {1970, 1, 1, 0, 0, 0};
    EXPECT_EQ(clock.MonotonicMilliseconds(), 0);
    for (const Case& c : cases) {
        clock.now = c.from;
        const std::int64_t from = clock.MonotonicMilliseconds();
        clock.now = c.to;
        EXPECT_EQ(clock.MonotonicMilliseconds() - from, c.ms) << c.to.year << "-" << c.to.month;
    }
}

}  // namespace
}  // namespace vantorell
