// The windows of the settings dialogs as the core sees them. Each dialog is created for one
// use, shown modally and destroyed; the factory below makes its view.
#pragma once

#include <memory>
#include <string>

namespace vantorell {

struct RunContext;
class IConfigFormView;
class IProxyFormView;
class IModulFormView;

class IDialogViews {
public:
    virtual ~IDialogViews() = default;
    virtual std::unique_ptr<IConfigFormView> CreateConfigForm() = 0;
    virtual std::unique_ptr<IProxyFormView> CreateProxyForm() = 0;
    virtual std::unique_ptr<IModulFormView> CreateModulForm() = 0;
    // The folder dialog (TInstallDirForm), opened on installDir (the tree's default position
    // when empty). Returns InstallDir as it stands after the dialog closed: the chosen folder,
    // ending with a separator, after "&OK"; installDir unchanged otherwise.
    virtual std::string ChooseFolder(const std::string& installDir) = 0;
    // The task dialog's window (TTaskForma, over the core's TaskDialog): created, shown modally
    // and destroyed.
    virtual void ShowTaskForm(RunContext& run) = 0;
};

}  // namespace vantorell
