// Dialog views for tests: each window holds its controls' state and, when shown, plays a script
// of user actions against the dialog's handlers. The folder and task dialogs answer from the
// test's settings and record how they were asked.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ConfigDialog.h"
#include "dialogs/DialogViews.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"

namespace vantorell::test {

// Shared by the three fake windows. Show counts the showing before running the script, so a script
// that reads shown already sees the current showing counted. The script gets the dialog so it can
// call the dialog's handlers while the modal window is open. Without a script, Show only counts.
template <typename Controls, typename Dialog>
struct FakeFormView {
    Controls controls;
    bool closed = false;
    int shown = 0;
    // FakeDialogs sets this when it creates the window. It wraps the test's script and also passes
    // the window itself, so the script can set controls and then act on the dialog.
    std::function<void(Dialog&)> script;

    void Show(Dialog& dialog) {
        ++shown;
        if (script) script(dialog);
    }
};

// Controls are stored and handed back by value, so the dialog always reads what the script last
// left. Close only raises the flag; it does not end a Show that is still running.
class FakeConfigFormView : public IConfigFormView,
                           public FakeFormView<ConfigFormControls, ConfigDialog> {
public:
    void SetControls(const ConfigFormControls& c) override { controls = c; }
    ConfigFormControls Controls() const override { return controls; }
    void ShowModal(ConfigDialog& dialog) override { Show(dialog); }
    void Close() override { closed = true; }
};

class FakeProxyFormView : public IProxyFormView,
                          public FakeFormView<ProxyFormControls, ProxyDialog> {
public:
    // Keeps the last value the dialog set; false until the dialog calls SetCredentialsEnabled.
    bool credentialsEnabled = false;
    void SetControls(const ProxyFormControls& c) override { controls = c; }
    ProxyFormControls Controls() const override { return controls; }
    void SetCredentialsEnabled(bool enabled) override { credentialsEnabled = enabled; }
    void ShowModal(ProxyDialog& dialog) override { Show(dialog); }
    void Close() override { closed = true; }
};

// One line of the check list. The defaulted equality lets a test compare a whole list in one step.
struct ModulItem {
    std::string name;
    bool checked;
    bool operator==(const ModulItem&) const = default;
};

class FakeModulFormView : public IModulFormView,
                          public FakeFormView<std::vector<ModulItem>, ModulDialog> {
public:
    // -1 means no line is selected. ItemIndex reports -1 until Toggle or DoubleClick selects a
    // line.
    int selected = -1;
    void AddItem(const std::string& name, bool checked) override {
        controls.push_back({name, checked});
    }
    // at() throws std::out_of_range for an index outside the lines added so far, rather than
    // reading past the end.
    void SetChecked(int index, bool checked) override { controls.at(index).checked = checked; }
    bool Checked(int index) const override { return controls.at(index).checked; }
    int ItemIndex() const override { return selected; }
    void ShowModal(ModulDialog& dialog) override { Show(dialog); }
    void Close() override { closed = true; }

    // What a click on a line's check box does: the line is selected and toggled.
    void Toggle(ModulDialog& dialog, int index) {
        // The selection and the check mark change before the handler runs, so the handler reads
        // the new state through ItemIndex and Checked.
        selected = index;
        controls.at(index).checked = !controls.at(index).checked;
        dialog.CheckListBox1ClickCheck();
    }
    // A double click only moves the selection; the check mark stays as it was.
    void DoubleClick(ModulDialog& dialog, int index) {
        selected = index;
        dialog.CheckListBox1DblClick();
    }
};

// The dialogs destroy their view after use; the fake windows stay in FakeDialogs for
// inspection, behind these forwarding views.
class ForwardConfig : public IConfigFormView {
public:
    // Holds only a reference, so the fake must outlive this view. FakeDialogs owns each fake
    // through a unique_ptr in its list, which keeps its address fixed.
    explicit ForwardConfig(FakeConfigFormView& v) : v_(v) {}
    void SetControls(const ConfigFormControls& c) override { v_.SetControls(c); }
    ConfigFormControls Controls() const override { return v_.Controls(); }
    void ShowModal(ConfigDialog& d) override { v_.ShowModal(d); }
    void Close() override { v_.Close(); }

private:
    FakeConfigFormView& v_;
};

class ForwardProxy : public IProxyFormView {
public:
    explicit ForwardProxy(FakeProxyFormView& v) : v_(v) {}
    void SetControls(const ProxyFormControls& c) override { v_.SetControls(c); }
    ProxyFormControls Controls() const override { return v_.Controls(); }
    void SetCredentialsEnabled(bool enabled) override { v_.SetCredentialsEnabled(enabled); }
    void ShowModal(ProxyDialog& d) override { v_.ShowModal(d); }
    void Close() override { v_.Close(); }

private:
    FakeProxyFormView& v_;
};

class ForwardModul : public IModulFormView {
public:
    explicit ForwardModul(FakeModulFormView& v) : v_(v) {}
    void AddItem(const std::string& name, bool checked) override { v_.AddItem(name, checked); }
    void SetChecked(int index, bool checked) override { v_.SetChecked(index, checked); }
    bool Checked(int index) const override { return v_.Checked(index); }
    int ItemIndex() const override { return v_.ItemIndex(); }
    void ShowModal(ModulDialog& d) override { v_.ShowModal(d); }
    void Close() override { v_.Close(); }

private:
    FakeModulFormView& v_;
};

// Each Create call makes a new fake window and keeps it. It hands the dialog a forwarder to that
// fake, so the dialog can destroy the forwarder without losing what the test inspects.
class FakeDialogs : public IDialogViews {
public:
    // Scripts of user actions for the next windows of each kind.
    std::function<void(ConfigDialog&, FakeConfigFormView&)> configScript;
    // A window gets a script only if one is set when the window is created. The wrapper then calls
    // whichever script the member holds at the time of ShowModal.
    std::function<void(ProxyDialog&, FakeProxyFormView&)> proxyScript;
    std::function<void(ModulDialog&, FakeModulFormView&)> modulScript;
    // Every window made, in order.
    std::vector<std::unique_ptr<FakeConfigFormView>> configForms;
    // unique_ptr keeps every fake at a fixed address as the vector grows. The references held by
    // forwarders and script lambdas stay valid for as long as FakeDialogs lives.
    std::vector<std::unique_ptr<FakeProxyFormView>> proxyForms;
    std::vector<std::unique_ptr<FakeModulFormView>> modulForms;

    // The folder dialog: each use takes the next answer (nullopt: cancelled; none left:
    // cancelled) and records the folder it was opened on.
    std::deque<std::optional<std::string>> folderAnswers;
    // The installDir passed to each ChooseFolder call, in call order.
    std::vector<std::string> foldersAsked;
    // Counts ShowTaskForm calls; the RunContext is not looked at.
    int taskForms = 0;

    std::unique_ptr<IConfigFormView> CreateConfigForm() override {
        // emplace_back returns a reference to the new unique_ptr, and dereferencing it gives the
        // fake that stays in configForms.
        FakeConfigFormView& v = *configForms.emplace_back(std::make_unique<FakeConfigFormView>());
        // Captures this and the window by reference, so both must still exist when the dialog
        // shows the window.
        if (configScript) v.script = [this, &v](ConfigDialog& d) { configScript(d, v); };
        return std::make_unique<ForwardConfig>(v);
    }
    std::unique_ptr<IProxyFormView> CreateProxyForm() override {
        FakeProxyFormView& v = *proxyForms.emplace_back(std::make_unique<FakeProxyFormView>());
        if (proxyScript) v.script = [this, &v](ProxyDialog& d) { proxyScript(d, v); };
        return std::make_unique<ForwardProxy>(v);
    }
    std::unique_ptr<IModulFormView> CreateModulForm() override {
        FakeModulFormView& v = *modulForms.emplace_back(std::make_unique<FakeModulFormView>());
        if (modulScript) v.script = [this, &v](ModulDialog& d) { modulScript(d, v); };
        return std::make_unique<ForwardModul>(v);
    }
    std::string ChooseFolder(const std::string& installDir) override {
        foldersAsked.push_back(installDir);
        std::optional<std::string> answer;
        if (!folderAnswers.empty()) {
            answer = folderAnswers.front();
            folderAnswers.pop_front();
        }
        // A cancel returns the folder the dialog was opened on. For example, with folderAnswers
        // {"D:\\x", nullopt}, the first call gives "D:\\x" and the second and every later call
        // give installDir.
        return answer ? *answer : installDir;
    }
    void ShowTaskForm(RunContext&) override { ++taskForms; }
};

}  // namespace vantorell::test
