// The proxy dialog: shows the five proxy values and forwards the buttons to the core's
// ProxyDialog.
#pragma once

#include <QCheckBox>
#include <QLineEdit>

#include "dialogs/ProxyDialog.h"
#include "ui/qt/DialogForm.h"

namespace vantorell::qt {

class TProxyForm : public DialogForm<ProxyDialog, IProxyFormView> {
    Q_OBJECT
public:
    explicit TProxyForm(QWidget* centreOn = nullptr);

    void SetControls(const ProxyFormControls& controls) override;
    ProxyFormControls Controls() const override;
    void SetCredentialsEnabled(bool enabled) override;

private:
    QLineEdit* edtAdres_;
    QLineEdit* edtPort_;
    QCheckBox* cbAutoryzacja_;
    QLineEdit* edtNazwa_;
    QLineEdit* edtHaslo_;
};

}  // namespace vantorell::qt
