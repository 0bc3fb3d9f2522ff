/*
 * Edits the five proxy values of run.settings through a modal view and writes the settings file on
 * save.
 */
#include "dialogs/ProxyDialog.h"

#include "dialogs/DialogViews.h"
#include "dialogs/SaveSettings.h"
#include "run/RunContext.h"

namespace vantorell {

ProxyDialog::ProxyDialog(RunContext& run, IProxyFormView& view) : run_(run), view_(view) {
    const Settings& s = run.settings;
    view_.SetControls({s.ProxyAddress, s.ProxyPort, s.ProxyAuth, s.ProxyUser, s.ProxyPassword});
    view_.SetCredentialsEnabled(s.ProxyAuth);
}

// Reads the box's current state from the view and enables or disables the name and password fields
// to match.
void ProxyDialog::cbAutoryzacjaClick() {
    view_.SetCredentialsEnabled(view_.Controls().cbAutoryzacja);
}

void ProxyDialog::btnZapiszClick() {
    const ProxyFormControls c = view_.Controls();
    Settings& s = run_.settings;
    s.ProxyAddress = c.edtAdres;
    // Stored without a check. ConfigDialog's save refuses the port while the proxy is switched on.
    s.ProxyPort = c.edtPort;
    s.ProxyAuth = c.cbAutoryzacja;
    s.ProxyUser = c.edtNazwa;
    s.ProxyPassword = c.edtHaslo;
    // The values stay changed in memory even when writing fails and the dialog stays open.
    if (SaveSettingsShowingError(run_)) view_.Close();
}

void ProxyDialog::CancelClick() {
    view_.Close();
}

void ShowProxyForm(RunContext& run) {
    if (!run.dialogs) return;
    auto view = run.dialogs->CreateProxyForm();
    ProxyDialog dialog(run, *view);
    view->ShowModal(dialog);
}

}  // namespace vantorell
