// The Qt windows of the settings dialogs, made for the core one use at a time.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "base/View.h"
#include "dialogs/DialogViews.h"
#include "dialogs/UnansweredDialogs.h"

namespace vantorell::qt {

class QtDialogs : public IDialogViews {
public:
    // Without a screen (headless) a dialog cannot be answered: it is not shown, its texts go to
    // standard error and it ends as closed without a choice.
    explicit QtDialogs(bool headless);

    std::unique_ptr<IConfigFormView> CreateConfigForm() override;
    std::unique_ptr<IProxyFormView> CreateProxyForm() override;
    std::unique_ptr<IModulFormView> CreateModulForm() override;
    std::string ChooseFolder(const std::string& installDir) override;
    void ShowTaskForm(RunContext& run) override;

    // The main window, on which the settings and proxy dialogs open centred.
    void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }
    // The view whose folder dialog (TInstallDirForm) the module dialog opens.
    void SetView(IView* view) { view_ = view; }
    // Replaces the folder dialog (tests answer it themselves).
    void SetFolderChooser(std::function<std::string(const std::string&)> chooser) {
        chooser_ = std::move(chooser);
    }

private:
    bool headless_;
    UnansweredDialogs unanswered_;
    QPointer<QWidget> mainWindow_;
    std::function<std::string(const std::string&)> chooser_;
    IView* view_ = nullptr;
};

}  // namespace vantorell::qt
