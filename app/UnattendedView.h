// The view of a run that nobody answers (a scheduled job, or a start whose interactive question
// went unanswered): a message box is never shown, since a job that waits for a click never
// ends. Its text goes to the log and to standard error, and it takes its default answer
// (No, Cancel or OK). Everything else reaches the windows as before.
#pragma once

#include <cstdio>
#include <string>

#include "base/View.h"

namespace vantorell {

struct RunContext;

class UnattendedView : public IView {
public:
    UnattendedView(IView& inner, RunContext& run, std::FILE* out = nullptr)
        : inner_(inner), run_(run), out_(out) {}

    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    MsgResult AskInteractiveMode() override { return MsgResult::No; }

    void ProcessEvents() override { inner_.ProcessEvents(); }
    void SetStatus(const std::string& text) override { inner_.SetStatus(text); }
    void SetGaugeMax(std::int64_t kilobytes) override { inner_.SetGaugeMax(kilobytes); }
    void SetGaugePosition(std::int64_t kilobytes) override { inner_.SetGaugePosition(kilobytes); }
    void ShowGauge(bool visible) override { inner_.ShowGauge(visible); }
    bool Watched() override { return inner_.Watched(); }
    void Flush() override { inner_.Flush(); }
    void ShowSplashStatusLine() override { inner_.ShowSplashStatusLine(); }

private:
    IView& inner_;
    RunContext& run_;
    std::FILE* out_;
};

// "task" or "selfupdate" as the first or second command-line word: nobody is asked anything.
bool StartsUnattended(const RunContext& run);

}  // namespace vantorell
