#include "run/Errors.h"

#include "run/RunContext.h"

namespace vantorell {

void WriteError(RunContext& run, const std::string& errorDescription) {
    if (run.InteractiveMode) {
        run.view->ShowMessage(errorDescription, MsgIcon::Warning, MsgButtons::Ok);
    } else {
        run.ErrorLines.push_back(errorDescription);
    }
}

void ShowDebugError(RunContext& run, const std::string& text) {
    if (run.DebugMode) run.view->ShowMessage(text, MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace vantorell
