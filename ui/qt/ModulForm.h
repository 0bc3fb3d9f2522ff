// The module selection dialog: shows the catalogue as a check list and forwards clicks to the
// core's ModulDialog.
#pragma once

#include <QListWidget>

#include "dialogs/ModulDialog.h"
#include "ui/qt/DialogForm.h"

namespace vantorell::qt {

class TModulForm : public DialogForm<ModulDialog, IModulFormView> {
    Q_OBJECT
public:
    TModulForm();

    void AddItem(const std::string& name, bool checked) override;
    void SetChecked(int index, bool checked) override;
    bool Checked(int index) const override;
    int ItemIndex() const override;
    QListWidget* CheckListBox1() const { return list_; }

private:
    QListWidget* list_;
    bool settingCheck_ = false;  // a check set by the dialog is not a user's toggle
};

}  // namespace vantorell::qt
