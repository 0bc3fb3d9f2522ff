// The proxy dialog: shows the five proxy values and forwards the buttons to the core's
// ProxyDialog.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include "dialogs/ProxyDialog.h"

namespace vantorell::qt {

class TProxyForm : public QDialog, public IProxyFormView {
    Q_OBJECT
public:
    explicit TProxyForm(QWidget* centreOn = nullptr);

    void SetControls(const ProxyFormControls& controls) override;
    ProxyFormControls Controls() const override;
    void SetCredentialsEnabled(bool enabled) override;
    void ShowModal(ProxyDialog& dialog) override;
    void Close() override;

    void Attach(ProxyDialog& dialog) { dialog_ = &dialog; }
    void reject() override;  // Escape and the close box: "&Anuluj"

private:
    ProxyDialog* dialog_ = nullptr;
    QLineEdit* edtAdres_;
    QLineEdit* edtPort_;
    QCheckBox* cbAutoryzacja_;
    QLineEdit* edtNazwa_;
    QLineEdit* edtHaslo_;
};

}  // namespace vantorell::qt
