#include "dialogs/SaveSettings.h"

#include <exception>

#include "base/RunContext.h"
#include "settings/SettingsFile.h"

namespace vantorell {

bool SaveSettingsShowingError(RunContext& run) {
    try {
        SaveToINI(run);
    } catch (const std::exception& e) {
        run.view->ShowMessage(e.what(), MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    return true;
}

}  // namespace vantorell
