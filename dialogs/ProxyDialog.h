// The proxy dialog TProxyForm: address, port, authentication, user name and password of the
// proxy. The on/off switch belongs to the settings dialog.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;
class ProxyDialog;

struct ProxyFormControls {
    std::string edtAdres;
    std::string edtPort;
    bool cbAutoryzacja = false;
    std::string edtNazwa;
    std::string edtHaslo;  // shown as "*"
};

class IProxyFormView {
public:
    virtual ~IProxyFormView() = default;
    virtual void SetControls(const ProxyFormControls& controls) = 0;
    virtual ProxyFormControls Controls() const = 0;
    // edtNazwa and edtHaslo; their contents stay.
    virtual void SetCredentialsEnabled(bool enabled) = 0;
    virtual void ShowModal(ProxyDialog& dialog) = 0;
    virtual void Close() = 0;
};

class ProxyDialog {
public:
    ProxyDialog(RunContext& run, IProxyFormView& view);

    void cbAutoryzacjaClick();
    // Stores the five values as typed (the port too) and writes the settings file; a file that
    // cannot be written keeps the dialog open.
    void btnZapiszClick();
    // Button2 "&Anuluj", also Escape and the close box: closes without saving.
    void CancelClick();

private:
    RunContext& run_;
    IProxyFormView& view_;
};

// Creates TProxyForm through run.dialogs, shows it modally and destroys it.
void ShowProxyForm(RunContext& run);

}  // namespace vantorell
