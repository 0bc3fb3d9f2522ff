/*
 * Writes settings and modules to SettingsFileName, turning any std::exception into an error box
 * and a false result.
 */
#include "dialogs/SaveSettings.h"

#include <exception>

#include "run/RunContext.h"
#include "settings/SettingsFile.h"

namespace vantorell {

bool SaveSettingsShowingError(RunContext& run) {
    try {
        SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName);
    } catch (const std::exception& e) {
        run.view->ShowMessage(e.what(), MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    return true;
}

}  // namespace vantorell
