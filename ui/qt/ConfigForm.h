// The settings dialog: shows the controls and forwards the buttons to the core's ConfigDialog.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/ConfigDialog.h"

namespace vantorell::qt {

class TConfigForm : public QDialog, public IConfigFormView {
    Q_OBJECT
public:
    // Centred on centreOn when given.
    explicit TConfigForm(QWidget* centreOn = nullptr);

    void SetControls(const ConfigFormControls& controls) override;
    ConfigFormControls Controls() const override;
    void ShowModal(ConfigDialog& dialog) override;
    void Close() override;

    // Connects the buttons to dialog without running the window (ShowModal does both).
    void Attach(ConfigDialog& dialog) { dialog_ = &dialog; }

    void reject() override;  // Escape and the close box: "&Anuluj"

private:
    ConfigDialog* dialog_ = nullptr;
    QCheckBox* cbDeleteFiles_;
    QCheckBox* cbProxy_;
    QRadioButton* rbHTTP_;
    QRadioButton* rbFTP_;
    QRadioButton* rbSrv1_;
    QRadioButton* rbSrv2_;
};

}  // namespace vantorell::qt
