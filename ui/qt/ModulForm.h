// The module selection dialog: shows the catalogue as a check list and forwards clicks to the
// core's ModulDialog.
#pragma once

#include <QDialog>
#include <QListWidget>

#include "dialogs/ModulDialog.h"

namespace vantorell::qt {

class TModulForm : public QDialog, public IModulFormView {
    Q_OBJECT
public:
    TModulForm();

    void AddItem(const std::string& name, bool checked) override;
    void SetChecked(int index, bool checked) override;
    bool Checked(int index) const override;
    int ItemIndex() const override;
    void ShowModal(ModulDialog& dialog) override;
    void Close() override;

    void Attach(ModulDialog& dialog) { dialog_ = &dialog; }
    void reject() override;  // closing the window in any other way: "&Anuluj"
    QListWidget* CheckListBox1() const { return list_; }

private:
    ModulDialog* dialog_ = nullptr;
    QListWidget* list_;
    bool settingCheck_ = false;  // a check set by the dialog is not a user's toggle
};

}  // namespace vantorell::qt
