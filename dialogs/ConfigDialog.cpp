#include "dialogs/ConfigDialog.h"

#include <climits>

#include "dialogs/DialogViews.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"
#include "dialogs/SaveSettings.h"
#include "run/RunContext.h"
#include "transfer/Server.h"

namespace vantorell {

bool IsValidProxyPort(const std::string& port) {
    return ProxyPortNumber(port).has_value();
}

ConfigDialog::ConfigDialog(RunContext& run, IConfigFormView& view) : run_(run), view_(view) {
    const Settings& s = run.settings;
    ConfigFormControls c;
    if (s.DeleteFiles == "no") c.cbDeleteFiles = false;
    c.cbProxy = s.ProxyUseServer;
    c.rbFTP = s.UpdateProtocol != "HTTP";
    c.rbSrv1 = s.UpdateServer == 1;
    view_.SetControls(c);
}

void ConfigDialog::btnZapiszClick() {
    const ConfigFormControls c = view_.Controls();
    Settings& s = run_.settings;
    // A port the transfer clients cannot take would end the program once applied: the user
    // corrects it first, and nothing is changed until then.
    if (c.cbProxy && !IsValidProxyPort(s.ProxyPort)) {
        run_.view->ShowMessage("Nieprawidłowy numer portu serwera proxy!", MsgIcon::Warning,
                               MsgButtons::Ok);
        return;
    }
    s.DeleteFiles = c.cbDeleteFiles ? "yes" : "no";
    s.UpdateProtocol = c.rbFTP ? "FTP" : "HTTP";
    // Server 3 cannot be shown (it appears as "Serwer2") and is kept.
    if (c.rbSrv1 || s.UpdateServer != 3) s.UpdateServer = c.rbSrv1 ? 1 : 2;
    // The switch is set before the clients take the settings, so a port stored while the
    // proxy was on cannot stop the program when the proxy is being switched off.
    s.ProxyUseServer = c.cbProxy;
    // Cannot fail: the port was checked above.
    ApplyServerSettings(s, run_.build, *run_.http, *run_.ftp, run_.UrlScheme, run_.ServerAddress);
    if (SaveSettingsShowingError(run_)) view_.Close();
}

void ConfigDialog::CancelClick() {
    view_.Close();
}

void ConfigDialog::btnProxyClick() {
    ShowProxyForm(run_);
}

void ConfigDialog::btnZadanieClick() {
    if (run_.dialogs) run_.dialogs->ShowTaskForm(run_);
}

void ConfigDialog::btnDirectoryClick() {
    ShowModulForm(run_);
}

void ShowConfigForm(RunContext& run) {
    if (!run.dialogs) return;
    auto view = run.dialogs->CreateConfigForm();
    ConfigDialog dialog(run, *view);
    view->ShowModal(dialog);
}

}  // namespace vantorell
