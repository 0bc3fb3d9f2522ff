// Status texts, gauge moves and event processing come far more often than anyone can see
// them: per file, per network packet. PacedView stands between the core and the window and
// passes them on at a pace a person can follow, and hardly at all when nobody can see the
// window.
#pragma once

#include <cstdint>
#include <string>

#include "base/View.h"
#include "platform/Platform.h"

namespace vantorell {

class PacedView : public IView {
public:
    // Shortest spans between two updates of the status line and gauge, and between two rounds
    // of event processing, while the window is watched and while it is not.
    static constexpr std::int64_t kWatchedMs = 40;
    static constexpr std::int64_t kUnwatchedMs = 1000;
    static constexpr std::int64_t kUnwatchedEventsMs = 100;

    PacedView(IView& inner, platform::IClock& clock) : inner_(inner), clock_(clock) {}

    // The latest status text and gauge position always reach the window: at once when the last
    // update is long enough ago, otherwise with a later call or Flush.
    void SetStatus(const std::string& text) override;
    void SetGaugePosition(std::int64_t kilobytes) override;
    // Events run when the last round is long enough ago; held updates go out first.
    void ProcessEvents() override;
    void Flush() override;
    bool Watched() override { return inner_.Watched(); }

    // Everything else goes through at once, after what is held, so that a box or a dialog
    // opens over the latest state. The gauge never goes beyond its maximum.
    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    void SetGaugeMax(std::int64_t kilobytes) override;
    void ShowGauge(bool visible) override;
    void ShowSplashStatusLine() override;
    MsgResult AskInteractiveMode() override;
    std::optional<std::string> BrowseForFolder(const std::string& caption,
                                               const std::string& startFolder) override;
    void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                             const std::function<bool(InstallDirAnswer)>& answered) override;
    std::optional<std::string> RunInstallDirForm(const std::string& installDir) override;

private:
    // True when at least the span for the window's state has passed since last (a clock that
    // went back counts as passed, so the window never freezes).
    bool Due(std::int64_t now, std::int64_t last, std::int64_t watchedMs, std::int64_t unwatchedMs);
    void Deliver(std::int64_t now);

    IView& inner_;
    platform::IClock& clock_;
    std::string status_;
    std::int64_t gauge_ = 0;
    std::int64_t gaugeMax_ = -1;  // unknown until set
    bool statusHeld_ = false, gaugeHeld_ = false;
    bool delivered_ = false, eventsRun_ = false;
    std::int64_t lastDelivery_ = 0, lastEvents_ = 0;
};

}  // namespace vantorell
