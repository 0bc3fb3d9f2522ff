/*
 * Supplies dialog views that nobody answers. Each view stores what its dialog sets and returns it
 * unchanged. ShowModal only writes a line to standard error and returns at once, so the dialog's
 * save and OK handlers are never called.
 */
#include "dialogs/UnansweredDialogs.h"

#include <cstdio>
#include <vector>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"

namespace vantorell {
namespace {

// One line to standard error per dialog: its title, then why, then a fixed remark that the window
// closed without a choice.
void Unanswered(const char* title, const std::string& why) {
    std::fprintf(stderr, "%s: %s, okno zamknięte bez wyboru\n", title, why.c_str());
}

class UnansweredConfigForm : public IConfigFormView {
public:
    explicit UnansweredConfigForm(const std::string& why) : why_(why) {}
    // Kept so that Controls hands back exactly what the constructor set.
    void SetControls(const ConfigFormControls& controls) override { controls_ = controls; }
    ConfigFormControls Controls() const override { return controls_; }
    // Returns without calling any handler, so nothing in the settings changes.
    void ShowModal(ConfigDialog&) override { Unanswered("Ustawienia...", why_); }
    void Close() override {}

private:
    std::string why_;
    ConfigFormControls controls_;
};

class UnansweredProxyForm : public IProxyFormView {
public:
    explicit UnansweredProxyForm(const std::string& why) : why_(why) {}
    void SetControls(const ProxyFormControls& controls) override { controls_ = controls; }
    ProxyFormControls Controls() const override { return controls_; }
    void SetCredentialsEnabled(bool) override {}
    void ShowModal(ProxyDialog&) override { Unanswered("Ustawienia serwera proxy", why_); }
    void Close() override {}

private:
    std::string why_;
    ProxyFormControls controls_;
};

class UnansweredModulForm : public IModulFormView {
public:
    explicit UnansweredModulForm(const std::string& why) : why_(why) {}
    // Also lists the module with its mark, so that a module's check state is visible on standard
    // error.
    void AddItem(const std::string& name, bool checked) override {
        checked_.push_back(checked);
        std::fprintf(stderr, "  [%c] %s\n", checked ? 'x' : ' ', name.c_str());
    }
    // Indexes outside the list are ignored, and Checked reports false for them.
    void SetChecked(int index, bool checked) override {
        if (index >= 0 && static_cast<std::size_t>(index) < checked_.size())
            checked_[static_cast<std::size_t>(index)] = checked;
    }
    bool Checked(int index) const override {
        return index >= 0 && static_cast<std::size_t>(index) < checked_.size() &&
               checked_[static_cast<std::size_t>(index)];
    }
    // No line is ever selected, so ModulDialog's list handlers return at their range check.
    int ItemIndex() const override { return -1; }
    void ShowModal(ModulDialog&) override { Unanswered("Ustawienia modułów", why_); }
    void Close() override {}

private:
    std::string why_;
    std::vector<bool> checked_;
};

}  // namespace

std::unique_ptr<IConfigFormView> UnansweredDialogs::CreateConfigForm() {
    return std::make_unique<UnansweredConfigForm>(why_);
}

std::unique_ptr<IProxyFormView> UnansweredDialogs::CreateProxyForm() {
    return std::make_unique<UnansweredProxyForm>(why_);
}

std::unique_ptr<IModulFormView> UnansweredDialogs::CreateModulForm() {
    return std::make_unique<UnansweredModulForm>(why_);
}

// Returned as given; an empty folder therefore stays empty.
std::string UnansweredDialogs::ChooseFolder(const std::string& installDir) {
    return installDir;
}

// No task dialog is created; only the line on standard error is written.
void UnansweredDialogs::ShowTaskForm(RunContext&) {
    Unanswered("Ustawienia zadania...", why_);
}

}  // namespace vantorell
