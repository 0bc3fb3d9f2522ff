/*
 * Writes every message, and each changed status line and coarse download progress when echo is on,
 * to the chosen stream, and answers every box and question itself.
 */
#include "ui/console/ConsoleView.h"

namespace vantorell {

MsgResult ConsoleView::DefaultAnswer(MsgButtons buttons) {
    return buttons == MsgButtons::YesNo      ? MsgResult::No
           : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                             : MsgResult::Ok;
}

MsgResult ConsoleView::ShowMessage(const std::string& text, MsgIcon, MsgButtons buttons) {
    std::fprintf(Out(), "%s\n", text.c_str());
    return DefaultAnswer(buttons);
}

void ConsoleView::SetStatus(const std::string& text) {
    if (echo_ && text != lastStatus_) std::fprintf(Out(), "%s\n", text.c_str());
    lastStatus_ = text;
    lastEchoKb_ = -1;
}

void ConsoleView::SetGaugePosition(std::int64_t kilobytes) {
    // Prints the first position after a status change, then every further 256 kB, and any position
    // that went back; with 100 last printed, 300 stays silent and 356 prints.
    if (echo_ && (lastEchoKb_ < 0 || kilobytes - lastEchoKb_ >= 256 || kilobytes < lastEchoKb_)) {
        std::fprintf(Out(), "  %lld kB\n", static_cast<long long>(kilobytes));
        lastEchoKb_ = kilobytes;
    }
}

MsgResult ConsoleView::AskInteractiveMode() {
    std::fprintf(Out(), "Czy przejść w tryb interaktywny? Nie\n");
    return MsgResult::No;
}

void ConsoleView::RunInstallDirChoice(const std::string& label, bool,
                                      const std::function<bool(InstallDirAnswer)>& answered) {
    std::fprintf(Out(), "%s\n", label.c_str());
    answered(InstallDirAnswer::Keep);
}

}  // namespace vantorell
