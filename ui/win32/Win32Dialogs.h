// The Win32 windows of the settings dialogs, made for the core one use at a time.
#pragma once

#include "base/View.h"
#include "dialogs/DialogViews.h"
#include "dialogs/UnansweredDialogs.h"
#include "platform/win32/WinApi.h"

namespace vantorell::winui {

class Win32Dialogs : public IDialogViews {
public:
    // Without a desktop (no window can be made) a dialog cannot be answered: it is not shown,
    // its title goes to standard error and it ends as closed without a choice.
    explicit Win32Dialogs(bool headless);

    std::unique_ptr<IConfigFormView> CreateConfigForm() override;
    std::unique_ptr<IProxyFormView> CreateProxyForm() override;
    std::unique_ptr<IModulFormView> CreateModulForm() override;
    std::string ChooseFolder(const std::string& installDir) override;
    void ShowTaskForm(RunContext& run) override;

    // The main window, on which the settings, proxy and task dialogs open centred.
    void SetMainWindow(HWND mainWindow) { mainWindow_ = mainWindow; }
    // The view whose folder dialog the module dialog opens.
    void SetView(IView* view) { view_ = view; }

private:
    bool headless_;
    UnansweredDialogs unanswered_;
    HWND mainWindow_ = nullptr;
    IView* view_ = nullptr;
};

}  // namespace vantorell::winui
