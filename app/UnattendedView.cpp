/*
 * Answers a message box in a run nobody attends. The text goes to out_, or to standard error when
 * out_ is null, and to the log as one line, and the box's default answer is returned.
 * StartsUnattended reads only the first two parameters.
 */
#include "app/UnattendedView.h"

#include "base/Text.h"
#include "report/Report.h"
#include "run/RunContext.h"

namespace vantorell {

MsgResult UnattendedView::ShowMessage(const std::string& text, MsgIcon, MsgButtons buttons) {
    std::fprintf(out_ ? out_ : stderr, "%s\n", text.c_str());
    // One log line per box: its line breaks would split it.
    AppendLogLine(run_, ReplaceAll(ReplaceAll(text, "\r\n", " "), "\n", " "));
    return buttons == MsgButtons::YesNo      ? MsgResult::No
           : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                             : MsgResult::Ok;
}

bool StartsUnattended(const RunContext& run) {
    for (std::size_t i = 0; i < run.Params.size() && i < 2; ++i) {
        const std::string word = LowerCase(run.Params[i]);
        if (word == "task" || word == "selfupdate") return true;
    }
    return false;
}

}  // namespace vantorell
