#include "ui/win32/Win32Dialogs.h"

#include <cstdio>
#include <vector>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"

namespace vantorell::winui {
namespace {

void Unanswered(const char* title) {
    std::fprintf(stderr, "%s: brak okna, okno zamknięte bez wyboru\n", title);
}

// The controls keep what the dialog sets, so the dialog reads back its own state.
class UnansweredConfigForm : public IConfigFormView {
public:
    void SetControls(const ConfigFormControls& controls) override { controls_ = controls; }
    ConfigFormControls Controls() const override { return controls_; }
    void ShowModal(ConfigDialog&) override { Unanswered("Ustawienia..."); }
    void Close() override {}

private:
    ConfigFormControls controls_;
};

class UnansweredProxyForm : public IProxyFormView {
public:
    void SetControls(const ProxyFormControls& controls) override { controls_ = controls; }
    ProxyFormControls Controls() const override { return controls_; }
    void SetCredentialsEnabled(bool) override {}
    void ShowModal(ProxyDialog&) override { Unanswered("Ustawienia serwera proxy"); }
    void Close() override {}

private:
    ProxyFormControls controls_;
};

// The module list is written out with its check marks, as the Linux program does.
class UnansweredModulForm : public IModulFormView {
public:
    void AddItem(const std::string& name, bool checked) override {
        checked_.push_back(checked);
        std::fprintf(stderr, "  [%c] %s\n", checked ? 'x' : ' ', name.c_str());
    }
    void SetChecked(int index, bool checked) override {
        if (index >= 0 && static_cast<std::size_t>(index) < checked_.size())
            checked_[static_cast<std::size_t>(index)] = checked;
    }
    bool Checked(int index) const override {
        return index >= 0 && static_cast<std::size_t>(index) < checked_.size() &&
               checked_[static_cast<std::size_t>(index)];
    }
    int ItemIndex() const override { return -1; }
    void ShowModal(ModulDialog&) override { Unanswered("Ustawienia modułów"); }
    void Close() override {}

private:
    std::vector<bool> checked_;
};

}  // namespace

std::unique_ptr<IConfigFormView> Win32Dialogs::CreateConfigForm() {
    return std::make_unique<UnansweredConfigForm>();
}

std::unique_ptr<IProxyFormView> Win32Dialogs::CreateProxyForm() {
    return std::make_unique<UnansweredProxyForm>();
}

std::unique_ptr<IModulFormView> Win32Dialogs::CreateModulForm() {
    return std::make_unique<UnansweredModulForm>();
}

std::string Win32Dialogs::ChooseFolder(const std::string& installDir) {
    return installDir;
}

void Win32Dialogs::ShowTaskForm(RunContext&) {
    Unanswered("Ustawienia zadania...");
}

}  // namespace vantorell::winui
