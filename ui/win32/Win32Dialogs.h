// The settings dialogs on Windows until their windows exist: each answers as the Linux program
// does without a screen. Its texts go to standard error and it closes without a choice, so the
// settings stay as they were.
#pragma once

#include "dialogs/DialogViews.h"

namespace vantorell::winui {

class Win32Dialogs : public IDialogViews {
public:
    std::unique_ptr<IConfigFormView> CreateConfigForm() override;
    std::unique_ptr<IProxyFormView> CreateProxyForm() override;
    std::unique_ptr<IModulFormView> CreateModulForm() override;
    std::string ChooseFolder(const std::string& installDir) override;
    void ShowTaskForm(RunContext& run) override;
};

}  // namespace vantorell::winui
