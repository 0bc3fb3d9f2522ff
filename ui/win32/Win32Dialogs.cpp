/*
 * Creates the Win32 settings dialogs one at a time, or in headless mode hands each request to an
 * UnansweredDialogs built with the label "brak pulpitu". The settings and proxy forms are centred
 * on the main window, if one was set.
 */
#include "ui/win32/Win32Dialogs.h"

#include "ui/win32/ConfigForm.h"
#include "ui/win32/TaskForm.h"

namespace vantorell::winui {

Win32Dialogs::Win32Dialogs(bool headless) : headless_(headless), unanswered_("brak pulpitu") {}

std::unique_ptr<IConfigFormView> Win32Dialogs::CreateConfigForm() {
    if (headless_) return unanswered_.CreateConfigForm();
    return std::make_unique<TConfigForm>(mainWindow_);
}

std::unique_ptr<IProxyFormView> Win32Dialogs::CreateProxyForm() {
    if (headless_) return unanswered_.CreateProxyForm();
    return std::make_unique<TProxyForm>(mainWindow_);
}

std::unique_ptr<IModulFormView> Win32Dialogs::CreateModulForm() {
    if (headless_) return unanswered_.CreateModulForm();
    // The module form gets no window to centre on.
    return std::make_unique<TModulForm>();
}

std::string Win32Dialogs::ChooseFolder(const std::string& installDir) {
    // Without a view it also takes the unanswered path, and a cancelled picker leaves installDir
    // unchanged.
    if (headless_ || !view_) return unanswered_.ChooseFolder(installDir);
    return view_->RunInstallDirForm(installDir).value_or(installDir);
}

void Win32Dialogs::ShowTaskForm(RunContext& run) {
    if (headless_) return unanswered_.ShowTaskForm(run);
    TTaskForma::Execute(run, mainWindow_);
}

}  // namespace vantorell::winui
