/*
 * Lets the user pick which catalogue modules are updated and where each is installed, writing the
 * choice into run.Modules in memory. The constructor fills the view's list from each module's
 * ActSuccess. The two list handlers fill in a folder through run.dialogs->ChooseFolder. OkClick
 * copies every check mark back, and ShowModulForm reports whether that finished the dialog.
 */
#include "dialogs/ModulDialog.h"

#include "base/Paths.h"
#include "dialogs/DialogViews.h"
#include "run/RunContext.h"

namespace vantorell {

ModulDialog::ModulDialog(RunContext& run, IModulFormView& view) : run_(run), view_(view) {
    for (int i = 0; i < run.Modules.Count(); ++i)
        view_.AddItem(run.Modules.NameAt(i), run.Modules.At(i).ActSuccess == 1);
}

// Reached whether the box was checked or cleared; only a module with no folder yet is sent to the
// folder dialog.
void ModulDialog::CheckListBox1ClickCheck() {
    const int i = view_.ItemIndex();
    if (i < 0 || i >= run_.Modules.Count()) return;
    if (run_.Modules.At(i).ProgramDirectory.empty()) CheckListBox1DblClick();
}

void ModulDialog::CheckListBox1DblClick() {
    const int i = view_.ItemIndex();
    if (i < 0 || i >= run_.Modules.Count() || !run_.dialogs) return;
    TProg& module = run_.Modules.At(i);
    // The dialog shows and returns the folder as the system writes it; the catalogue keeps its
    // own form.
    const std::string installDir =
        run_.dialogs->ChooseFolder(NativeSeparators(*run_.sys.fs, module.ProgramDirectory));
    // An empty result means no folder: for example, a cancelled dialog on a module without folder
    // returns the empty folder it was given, and the line keeps its state.
    if (installDir.empty()) return;
    module.ProgramDirectory = FolderPath(installDir);
    view_.SetChecked(i, true);
}

void ModulDialog::OkClick() {
    for (int i = 0; i < run_.Modules.Count(); ++i) {
        TProg& module = run_.Modules.At(i);
        if (!view_.Checked(i)) {
            module.ActSuccess = 0;
            continue;
        }
        // Modules before i have already taken their new ActSuccess, and they keep it while the
        // dialog stays open.
        if (module.ProgramDirectory.empty()) {
            run_.view->ShowMessage(
                "Proszę ustawić katalog dla modułu " + run_.Modules.NameAt(i) + "!",
                MsgIcon::Warning, MsgButtons::Ok);
            return;
        }
        module.ActSuccess = 1;
    }
    // Set only when every line passed, so an early return leaves ModulesConfigured false.
    modulesConfigured_ = true;
    view_.Close();
}

void ModulDialog::CancelClick() {
    view_.Close();
}

bool ShowModulForm(RunContext& run) {
    if (!run.dialogs) return false;
    auto view = run.dialogs->CreateModulForm();
    ModulDialog dialog(run, *view);
    view->ShowModal(dialog);
    return dialog.ModulesConfigured();
}

}  // namespace vantorell
