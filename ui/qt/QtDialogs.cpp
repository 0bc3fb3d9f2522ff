/*
 * Hands the core its dialog windows; when headless, each request goes to unanswered_ instead. The
 * settings, proxy and task forms receive the main window, while the module form is built without
 * one.
 */
#include "ui/qt/QtDialogs.h"

#include <QFileDialog>

#include "ui/qt/ConfigForm.h"
#include "ui/qt/ModulForm.h"
#include "ui/qt/ProxyForm.h"
#include "ui/qt/TaskForm.h"

namespace vantorell::qt {

QtDialogs::QtDialogs(bool headless) : headless_(headless), unanswered_("brak ekranu") {}

std::unique_ptr<IConfigFormView> QtDialogs::CreateConfigForm() {
    if (headless_) return unanswered_.CreateConfigForm();
    return std::make_unique<TConfigForm>(mainWindow_);
}

std::unique_ptr<IProxyFormView> QtDialogs::CreateProxyForm() {
    if (headless_) return unanswered_.CreateProxyForm();
    return std::make_unique<TProxyForm>(mainWindow_);
}

std::unique_ptr<IModulFormView> QtDialogs::CreateModulForm() {
    if (headless_) return unanswered_.CreateModulForm();
    return std::make_unique<TModulForm>();
}

// The precedence runs: a test chooser first, then headless, then the view's folder form, then Qt's
// dialog. A cancelled choice keeps installDir, and a chosen folder gets a trailing slash, so
// "/opt/x" becomes "/opt/x/".
std::string QtDialogs::ChooseFolder(const std::string& installDir) {
    if (chooser_) return chooser_(installDir);
    if (headless_) return unanswered_.ChooseFolder(installDir);
    if (view_) return view_->RunInstallDirForm(installDir).value_or(installDir);
    QString chosen = QFileDialog::getExistingDirectory(
        nullptr, QStringLiteral("Wybór katalogu instalacji..."), QString::fromStdString(installDir),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return installDir;
    if (!chosen.endsWith('/')) chosen += '/';
    return chosen.toStdString();
}

void QtDialogs::ShowTaskForm(RunContext& run) {
    if (headless_) return unanswered_.ShowTaskForm(run);
    TTaskForma::Execute(run, mainWindow_);
}

}  // namespace vantorell::qt
