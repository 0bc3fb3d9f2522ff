// The view of a run without a screen (a cron job): a message box writes its text to standard
// error and takes its default answer, a question is answered No, and nothing waits for a
// person. Status lines and download progress can be echoed to standard error for a terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/View.h"

namespace vantorell {

class ConsoleView : public IView {
public:
    // out: where the texts go (standard error when null).
    explicit ConsoleView(std::FILE* out = nullptr) : out_(out) {}

    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    void ProcessEvents() override {}
    void SetStatus(const std::string& text) override;
    void SetGaugeMax(std::int64_t) override {}
    void SetGaugePosition(std::int64_t kilobytes) override;
    void ShowGauge(bool) override {}
    // Only a terminal that gets the status lines is watched.
    bool Watched() override { return echo_; }
    MsgResult AskInteractiveMode() override;
    void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                             const std::function<bool(InstallDirAnswer)>& answered) override;

    // Also write status lines (and download progress, at most a line per 256 kB) to the output.
    void SetEchoToTerminal(bool echo) { echo_ = echo; }

    // The answer a box gets when nobody can press a button: No, Cancel or OK.
    static MsgResult DefaultAnswer(MsgButtons buttons);

private:
    std::FILE* Out() const { return out_ ? out_ : stderr; }

    std::FILE* out_;
    bool echo_ = false;
    std::string lastStatus_;
    std::int64_t lastEchoKb_ = -1;
};

}  // namespace vantorell
