#include "ui/qt/QtDialogs.h"

#include <QFileDialog>
#include <cstdio>

#include "ui/qt/ConfigForm.h"
#include "ui/qt/ModulForm.h"
#include "ui/qt/ProxyForm.h"
#include "ui/qt/TaskForm.h"

namespace vantorell::qt {

namespace {

// A window that nobody can answer: its texts go to standard error and it closes unanswered.
template <typename Form, typename Dialog>
class Unanswered : public Form {
public:
    using Form::Form;
    void ShowModal(Dialog&) override {
        std::fprintf(stderr, "%s: brak ekranu, okno zamknięte bez wyboru\n",
                     this->windowTitle().toStdString().c_str());
    }
};

class UnansweredModulForm : public Unanswered<TModulForm, ModulDialog> {
public:
    void AddItem(const std::string& name, bool checked) override {
        TModulForm::AddItem(name, checked);
        std::fprintf(stderr, "  [%c] %s\n", checked ? 'x' : ' ', name.c_str());
    }
};

}  // namespace

QtDialogs::QtDialogs(bool headless) : headless_(headless) {}

std::unique_ptr<IConfigFormView> QtDialogs::CreateConfigForm() {
    if (headless_) return std::make_unique<Unanswered<TConfigForm, ConfigDialog>>(mainWindow_);
    return std::make_unique<TConfigForm>(mainWindow_);
}

std::unique_ptr<IProxyFormView> QtDialogs::CreateProxyForm() {
    if (headless_) return std::make_unique<Unanswered<TProxyForm, ProxyDialog>>(mainWindow_);
    return std::make_unique<TProxyForm>(mainWindow_);
}

std::unique_ptr<IModulFormView> QtDialogs::CreateModulForm() {
    if (headless_) return std::make_unique<UnansweredModulForm>();
    return std::make_unique<TModulForm>();
}

std::string QtDialogs::ChooseFolder(const std::string& installDir) {
    if (chooser_) return chooser_(installDir);
    if (headless_) return installDir;
    if (view_) return view_->RunInstallDirForm(installDir).value_or(installDir);
    QString chosen = QFileDialog::getExistingDirectory(
        nullptr, QStringLiteral("Wybór katalogu instalacji..."), QString::fromStdString(installDir),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return installDir;
    if (!chosen.endsWith('/')) chosen += '/';
    return chosen.toStdString();
}

void QtDialogs::ShowTaskForm(RunContext& run) {
    if (headless_) {
        std::fprintf(stderr, "Ustawienia zadania...: brak ekranu, okno zamknięte bez wyboru\n");
        return;
    }
    TTaskForma::Execute(run, mainWindow_);
}

}  // namespace vantorell::qt
