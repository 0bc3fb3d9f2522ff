// The settings dialog: shows the controls and forwards the buttons to the core's ConfigDialog.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/ConfigDialog.h"
#include "ui/qt/DialogForm.h"

namespace vantorell::qt {

class TConfigForm : public DialogForm<ConfigDialog, IConfigFormView> {
    Q_OBJECT
public:
    // Centred on centreOn when given.
    explicit TConfigForm(QWidget* centreOn = nullptr);

    void SetControls(const ConfigFormControls& controls) override;
    ConfigFormControls Controls() const override;

private:
    QCheckBox* cbDeleteFiles_;
    QCheckBox* cbProxy_;
    QRadioButton* rbHTTP_;
    QRadioButton* rbFTP_;
    QRadioButton* rbSrv1_;
    QRadioButton* rbSrv2_;
};

}  // namespace vantorell::qt
