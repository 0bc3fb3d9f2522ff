/*
 * Holds status texts and gauge positions and sends them to the wrapped view only when Due finds
 * the last delivery far enough back, or on the very first update. ProcessEvents sends due held
 * values before pacing its own event rounds on a separate timestamp, and each dialog or
 * gauge-setup call flushes what is held before passing on.
 */
#include "base/PacedView.h"

#include <algorithm>

namespace vantorell {

bool PacedView::Due(std::int64_t now, std::int64_t last, std::int64_t watchedMs,
                    std::int64_t unwatchedMs) {
    const std::int64_t span = now - last;
    // Example with the class's spans: 500 ms since the last delivery is due only while the window
    // is watched, and 1000 ms or more is due either way.
    if (span < 0 || span >= unwatchedMs) return true;
    // Whether anyone watches is asked only when it matters.
    return span >= watchedMs && inner_.Watched();
}

void PacedView::Deliver(std::int64_t now) {
    delivered_ = true;
    lastDelivery_ = now;
    // Only values held since the last delivery are sent, the status before the gauge; once the
    // flags are cleared, a later Flush sends nothing that is already shown.
    if (statusHeld_) {
        statusHeld_ = false;
        inner_.SetStatus(status_);
    }
    if (gaugeHeld_) {
        gaugeHeld_ = false;
        inner_.SetGaugePosition(gauge_);
    }
}

void PacedView::SetStatus(const std::string& text) {
    status_ = text;
    statusHeld_ = true;
    const std::int64_t now = clock_.MonotonicMilliseconds();
    // The first update ever goes out at once, since there is no delivery time yet to pace it by.
    if (!delivered_ || Due(now, lastDelivery_, kWatchedMs, kUnwatchedMs)) Deliver(now);
}

void PacedView::SetGaugePosition(std::int64_t kilobytes) {
    // Below zero becomes 0; a gaugeMax_ of -1 means SetGaugeMax has not been called, so no upper
    // limit applies.
    gauge_ = std::max<std::int64_t>(kilobytes, 0);
    if (gaugeMax_ >= 0) gauge_ = std::min(gauge_, gaugeMax_);
    gaugeHeld_ = true;
    const std::int64_t now = clock_.MonotonicMilliseconds();
    if (!delivered_ || Due(now, lastDelivery_, kWatchedMs, kUnwatchedMs)) Deliver(now);
}

void PacedView::ProcessEvents() {
    const std::int64_t now = clock_.MonotonicMilliseconds();
    if ((statusHeld_ || gaugeHeld_) && Due(now, lastDelivery_, kWatchedMs, kUnwatchedMs))
        Deliver(now);
    // Event rounds keep their own timestamp and use the wider unwatched span, so with the class's
    // values an unwatched window runs events every 100 ms while its status waits up to 1000 ms.
    if (eventsRun_ && !Due(now, lastEvents_, kWatchedMs, kUnwatchedEventsMs)) return;
    eventsRun_ = true;
    lastEvents_ = now;
    inner_.ProcessEvents();
}

void PacedView::Flush() {
    if (statusHeld_ || gaugeHeld_) Deliver(clock_.MonotonicMilliseconds());
    inner_.Flush();
}

MsgResult PacedView::ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) {
    Flush();
    return inner_.ShowMessage(text, icon, buttons);
}

void PacedView::SetGaugeMax(std::int64_t kilobytes) {
    Flush();
    gaugeMax_ = std::max<std::int64_t>(kilobytes, 0);
    inner_.SetGaugeMax(kilobytes);
}

void PacedView::ShowGauge(bool visible) {
    Flush();
    inner_.ShowGauge(visible);
}

void PacedView::ShowSplashStatusLine() {
    Flush();
    inner_.ShowSplashStatusLine();
}

MsgResult PacedView::AskInteractiveMode() {
    Flush();
    return inner_.AskInteractiveMode();
}

std::optional<std::string> PacedView::BrowseForFolder(const std::string& caption,
                                                      const std::string& startFolder) {
    Flush();
    return inner_.BrowseForFolder(caption, startFolder);
}

void PacedView::RunInstallDirChoice(const std::string& label, bool keepEnabled,
                                    const std::function<bool(InstallDirAnswer)>& answered) {
    Flush();
    inner_.RunInstallDirChoice(label, keepEnabled, answered);
}

std::optional<std::string> PacedView::RunInstallDirForm(const std::string& installDir) {
    Flush();
    return inner_.RunInstallDirForm(installDir);
}

}  // namespace vantorell
