// Shows each window of the program with sample data and writes a PNG picture of it. Run under a
// display (scripts/screenshots starts a virtual X server); one function per window, listed in
// kShots.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"
#include "report/StatusTexts.h"
#include "run/RunContext.h"
#include "tools/screenshots/Samples.h"
#include "ui/qt/ConfigForm.h"
#include "ui/qt/InstallDirForms.h"
#include "ui/qt/InteractiveForm.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/ModulForm.h"
#include "ui/qt/ProxyForm.h"
#include "ui/qt/QtView.h"
#include "ui/qt/TaskForm.h"
#include "ui/qt/Translation.h"

using namespace vantorell;
using namespace vantorell::qt;

namespace {

// Set once by main before any shot runs; Save joins each picture name onto it.
QString g_out;

// Lets the window settle on the screen, then writes its picture.
bool Save(QWidget& window, const QString& name, int settleMs = 400) {
    window.show();
    window.raise();
    // Folder trees fill in the background: give them a moment.
    QElapsedTimer settle;
    settle.start();
    // Each round processes events for up to 50 ms and then delivers posted events, so work queued
    // during the wait is taken up before the time runs out.
    while (settle.elapsed() < settleMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::sendPostedEvents();
    }
    // Painting is what makes some views finish (the folder tree sorts its rows then): the
    // picture is the second one.
    window.grab();
    // Ten short rounds of up to 20 ms let the work started by that paint finish before the real
    // grab.
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString file = QDir(g_out).filePath(name + ".png");
    // The result of save decides both the printed word and the return value, which main counts as
    // a failure.
    const bool ok = window.grab().save(file);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", file.toUtf8().constData(),
                window.width(), window.height());
    window.hide();
    return ok;
}

bool Prompt() {
    TInteractiveForm prompt(nullptr);
    // Both timers are stopped so that the prompt neither closes itself nor counts down while Save
    // waits, and the picture shows its starting state.
    prompt.closingTimer()->stop();
    prompt.countdownTimer()->stop();
    return Save(prompt, "prompt");
}

// The main window as start-up leaves it, on the given page.
void Prepare(TMainForm& form, int page) {
    // The state shared by every wizard page: welcome text, a blank caption, a fixed version label
    // and no title bar, with the requested page shown last.
    form.SetWelcome(WelcomeLines());
    form.SetInfoCaption("    ");
    form.lblWersjaClient()->setText("1.90");
    form.HideTitleBar();
    form.ShowPage(page);
}

bool WizardPage1() {
    TMainForm form;
    Prepare(form, 1);
    return Save(form, "wizard-page1");
}

bool WizardPage2() {
    TMainForm form;
    Prepare(form, 2);
    // Three rows of name, version and file count with size; ShowResults then makes the list
    // visible.
    form.AddResult("Lumidor", "2.0", "3 (25 kb)");
    form.AddResult("Kadry i Płace", "3.1", "2 (1 kb)");
    form.AddResult("Środki trwałe", "1.4", "12 (4096 kb)");
    form.ShowResults(true);
    return Save(form, "wizard-page2");
}

bool WizardPage2Searching() {
    TMainForm form;
    Prepare(form, 2);
    form.EnableButtons(false);
    form.PlaySearchSign(true);
    // Frame 5 of the search animation is the one pictured.
    form.Animation()->SetFrame(5);
    form.lblMainBlack()->setText("Pobieranie informacji o nowej wersji...");
    return Save(form, "wizard-page2-searching");
}

bool WizardPage3() {
    TMainForm form;
    Prepare(form, 3);
    return Save(form, "wizard-page3");
}

bool WizardPage4() {
    TMainForm form;
    Prepare(form, 4);
    form.EnableButtons(false);
    form.PlayCopySign(true);
    form.Animation1()->SetFrame(9);
    // The QtView is bound to the form's own label and gauge, so status and progress reach them the
    // way the running program sets them. 1750 of 4122 fills the gauge to about 42%.
    QtView view;
    view.SetStatusLabel(form.lblMainBlack());
    view.SetGauge(form.Gauge());
    view.SetStatus("Trwa pobieranie składników...");
    view.SetGaugeMax(4122);
    view.SetGaugePosition(1750);
    view.ShowGauge(true);
    return Save(form, "wizard-page4");
}

bool WizardPage5() {
    TMainForm form;
    Prepare(form, 5);
    form.ShowClosingButtons();
    form.lblMainBlack()->setText("Zakończono...");
    return Save(form, "wizard-page5");
}

bool WizardPage5WithErrors() {
    TMainForm form;
    Prepare(form, 5);
    form.ShowClosingButtons();
    // The same final page as WizardPage5, plus the verdict line that reports errors.
    form.SetVerdict("Aktualizacja zakończona z błędami!");
    form.lblMainBlack()->setText("Zakończono...");
    return Save(form, "wizard-page5-errors");
}

bool InstallationDialog() {
    TForm1 dialog(nullptr, "Znaleziono instalację systemu Lumidor w katalogu\n/opt/lumidor/", true,
                  [](InstallDirAnswer) { return true; });
    return Save(dialog, "installation-dialog");
}

bool FolderDialog() {
    // Deep in the tree and below the first screen of its level: opened on it, scrolled to it.
    TInstallDirForm dialog(nullptr, "/usr/share/doc/");
    // A large folder: its level arrives and is sorted a while after the window shows.
    return Save(dialog, "folder-dialog", 1000);
}

bool FolderRefused() {
    // The "\r\n" in the text is passed to the message box as it stands.
    auto box = MakeMessageBox(
        "Brak uprawnień do zapisu w katalogu /usr/share/doc/!\r\n"
        "Proszę wskazać inny katalog.",
        MsgIcon::Warning, MsgButtons::Ok, nullptr);
    return Save(*box, "folder-refused");
}

bool Summary() {
    // The summary's inputs are set by hand on an empty RunContext, and InfoSummary turns them into
    // the box's text.
    RunContext run;
    run.settings.UpdateProtocol = "HTTP";
    run.settings.UpdateServer = 1;
    run.settings.DeleteFiles = "yes";
    run.UserID = "9999-99";
    run.ServerAddress = "aktualizacje.orvanta.example";
    run.TempDir = "/tmp/temp_kbx/";
    auto box = MakeMessageBox(InfoSummary(run), MsgIcon::Information, MsgButtons::Ok, nullptr);
    return Save(*box, "summary");
}

RunContext DialogSample() {
    return screens::DialogSample("/opt/lumidor/", "/opt/kadry/");
}

bool SettingsDialog() {
    RunContext run = DialogSample();
    TConfigForm form;
    // The dialog object fills the form from run; both are locals, so they stay alive until Save
    // has grabbed the form.
    ConfigDialog dialog(run, form);
    return Save(form, "settings-dialog");
}

bool ProxyDialogShot() {
    RunContext run = DialogSample();
    TProxyForm form;
    ProxyDialog dialog(run, form);
    return Save(form, "proxy-dialog");
}

bool ModuleDialog() {
    RunContext run = DialogSample();
    TModulForm form;
    ModulDialog dialog(run, form);
    return Save(form, "module-dialog");
}

// The two questions of the task dialog's "&OK", with Qt's own buttons.
bool TaskUserQuestion() {
    // The last argument chooses plain or hidden input: false here for the user name, true below
    // for the password.
    auto box = MakeInputBox(nullptr, "Podaj użytkownika...",
                            "Proszę podać nazwę użytkownika:", "PC01\\", false);
    return Save(*box, "task-user-question");
}

bool TaskPasswordQuestion() {
    auto box = MakeInputBox(nullptr, "Podaj hasło...",
                            "Proszę podać hasło dla użytkownika \"jan\":", "", true);
    return Save(*box, "task-password-question");
}

bool TaskFormWindow() {
    qt::TTaskForma form;
    screens::FillTaskSample(form);
    return Save(form, "task-dialog");
}

// Shots run in this order. Each key is the name main matches against the command line, and it also
// matches the file name its function passes to Save.
const std::vector<std::pair<const char*, std::function<bool()>>> kShots = {
    {"prompt", Prompt},
    {"wizard-page1", WizardPage1},
    {"wizard-page2-searching", WizardPage2Searching},
    {"wizard-page2", WizardPage2},
    {"wizard-page3", WizardPage3},
    {"wizard-page4", WizardPage4},
    {"wizard-page5", WizardPage5},
    {"wizard-page5-errors", WizardPage5WithErrors},
    {"installation-dialog", InstallationDialog},
    {"folder-dialog", FolderDialog},
    {"folder-refused", FolderRefused},
    {"summary", Summary},
    {"settings-dialog", SettingsDialog},
    {"proxy-dialog", ProxyDialogShot},
    {"module-dialog", ModuleDialog},
    {"task-dialog", TaskFormWindow},
    {"task-user-question", TaskUserQuestion},
    {"task-password-question", TaskPasswordQuestion},
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A missing translation is only reported; the pictures are still taken, in untranslated Qt
    // text.
    if (!qt::LoadPolishTranslation(app))
        std::fprintf(stderr, "Qt's Polish translation is missing (scripts/setup installs it)\n");
    QApplication::setApplicationName("Vantorell");
    // argv is read after QApplication has been built, because QApplication removes the Qt options
    // it recognises from argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: vantorell-screens OUTPUT_FOLDER [NAME...]\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    // Any arguments after the folder are shot names; with none, every shot runs.
    std::vector<std::string> only(argv + 2, argv + argc);
    int failures = 0;
    for (const auto& [name, shot] : kShots) {
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        if (!shot()) ++failures;
    }
    // Exit code 2 means a usage error, 1 means at least one picture failed, and 0 means all
    // succeeded.
    return failures == 0 ? 0 : 1;
}
