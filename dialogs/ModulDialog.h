// The module selection dialog TModulForm: which modules of the catalogue are updated, and the
// folder of each. It changes the catalogue in memory only.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;
class ModulDialog;

class IModulFormView {
public:
    virtual ~IModulFormView() = default;
    // CheckListBox1: one line per module, in catalogue order.
    virtual void AddItem(const std::string& name, bool checked) = 0;
    virtual void SetChecked(int index, bool checked) = 0;
    virtual bool Checked(int index) const = 0;
    // The selected line; -1 when none is.
    virtual int ItemIndex() const = 0;
    virtual void ShowModal(ModulDialog& dialog) = 0;
    virtual void Close() = 0;
};

class ModulDialog {
public:
    ModulDialog(RunContext& run, IModulFormView& view);

    // A line's check box toggled (either way): a module without folder asks for one.
    void CheckListBox1ClickCheck();
    // Asks for the selected module's folder; a folder chosen (or already set) checks the line.
    void CheckListBox1DblClick();
    // Button1 "&OK": every line's state reaches its module and the dialog closes; a checked
    // module without folder is named in a warning and the dialog stays open.
    void OkClick();
    // Button2 "&Anuluj", also closing the window in any other way: ModulesConfigured stays
    // false.
    void CancelClick();

    // True only when "&OK" finished the dialog.
    bool ModulesConfigured() const { return modulesConfigured_; }

private:
    RunContext& run_;
    IModulFormView& view_;
    bool modulesConfigured_ = false;
};

// Creates TModulForm through run.dialogs, shows it modally and destroys it. Returns
// ModulesConfigured; false without dialog views (nobody can complete it).
bool ShowModulForm(RunContext& run);

}  // namespace vantorell
