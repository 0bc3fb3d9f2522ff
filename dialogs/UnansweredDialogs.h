// The settings dialogs where nobody can answer them (no screen, or no window of the dialog on
// this system): each writes its title to standard error and closes without a choice, so the
// settings stay as they were. The controls keep what the dialog sets, so the dialog reads back
// its own state.
#pragma once

#include <string>

#include "dialogs/DialogViews.h"

namespace vantorell {

class UnansweredDialogs : public IDialogViews {
public:
    // why: the reason written after each dialog's title ("brak ekranu").
    explicit UnansweredDialogs(std::string why) : why_(std::move(why)) {}

    std::unique_ptr<IConfigFormView> CreateConfigForm() override;
    std::unique_ptr<IProxyFormView> CreateProxyForm() override;
    // The module list is written out with its check marks.
    std::unique_ptr<IModulFormView> CreateModulForm() override;
    // The folder stays as it was.
    std::string ChooseFolder(const std::string& installDir) override;
    void ShowTaskForm(RunContext& run) override;

private:
    std::string why_;
};

}  // namespace vantorell
