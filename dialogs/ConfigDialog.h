// The settings dialog TConfigForm: removal of obsolete files, the transfer protocol, the use of
// a proxy, and the way to the proxy, task and module dialogs.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;
class ConfigDialog;

// The state of the dialog's controls.
struct ConfigFormControls {
    bool cbDeleteFiles = true;
    bool cbProxy = false;
    bool rbFTP = false;  // rbHTTP otherwise
    bool rbSrv1 = true;  // rbSrv2 otherwise; both are disabled
};

class IConfigFormView {
public:
    virtual ~IConfigFormView() = default;
    virtual void SetControls(const ConfigFormControls& controls) = 0;
    virtual ConfigFormControls Controls() const = 0;
    // Shows the window modally; its buttons call the dialog's handlers until Close.
    virtual void ShowModal(ConfigDialog& dialog) = 0;
    virtual void Close() = 0;
};

class ConfigDialog {
public:
    // Sets the controls from the settings in memory.
    ConfigDialog(RunContext& run, IConfigFormView& view);

    // "&Zapisz": the settings, the transfer clients and the settings file take the controls'
    // state, and the dialog closes. A proxy port that is not a whole number while "Serwer
    // proxy" is checked, or a settings file that cannot be written, keeps the dialog open.
    void btnZapiszClick();
    // btnAnuluj "&Anuluj", also Escape and the close box: closes without saving.
    void CancelClick();
    void btnProxyClick();
    void btnZadanieClick();
    void btnDirectoryClick();

private:
    RunContext& run_;
    IConfigFormView& view_;
};

// Creates TConfigForm through run.dialogs, shows it modally and destroys it: what the main
// window's "&Ustawienia" does. Does nothing without dialog views.
void ShowConfigForm(RunContext& run);

// A proxy port as the transfer clients take it: a whole number (decimal, or hexadecimal with
// "0x") within the range of a signed 32-bit number.
bool IsValidProxyPort(const std::string& port);

}  // namespace vantorell
