#include "ui/qt/QtProgram.h"

#include <QApplication>
#include <cstdlib>
#include <string>

#include "app/Program.h"
#include "app/Startup.h"
#include "app/Wizard.h"
#include "base/PacedView.h"
#include "base/ProgramEnd.h"
#include "run/RunContext.h"
#include "scheduler/TaskScheduler.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtView.h"
#include "ui/qt/RunningCopy.h"
#include "ui/qt/ScriptedClicks.h"
#include "ui/qt/SplashForm.h"
#include "ui/qt/Translation.h"

namespace vantorell::qt {

int RunWithWindows(const WindowsStart& start) {
    RunContext& run = *start.run;
    // With no screen the windows go to the offscreen platform, where every box that needs an
    // answer writes its text to standard error and takes its default answer.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int argc = start.argc;
    QApplication app(argc, start.argv);
    LoadPolishTranslation(app);
    // The program ends when the wizard says so, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    ScriptedClicks::FromEnvironment(&app);

    TSplashForm splash;
    if (!start.started) {
        splash.show();
        splash.repaint();
        QApplication::processEvents();
    }
    QApplication::setApplicationName("Vantorell");

    TMainForm mainForm;
    QtView view;
    view.SetSplash(&splash);
    view.SetStatusLabel(splash.Label2());
    view.SetGauge(mainForm.Gauge());
    view.SetOwner(&mainForm);
    view.SetEchoToTerminal(start.echoToTerminal);
    QtDialogs dialogs(Headless());
    dialogs.SetMainWindow(&mainForm);
    dialogs.SetView(&view);

    // The core's status texts, gauge moves and event rounds reach the windows at a pace a
    // person can follow, and hardly at all while nobody can see them.
    PacedView pacedView(view, *run.sys.clock);
    run.view = &pacedView;
    run.dialogs = &dialogs;
    view.SetRun(&run);
    TaskScheduler scheduler(*start.jobs, *run.sys.fs, view);
    run.Scheduler = &scheduler;

    const std::string version = start.version;
    splash.VersionLabel()->setText(QString::fromStdString("Vantorell ver. " + version));
    mainForm.lblWersjaClient()->setText(QString::fromStdString(version));

    const QString copyName = RunningCopyName(
        QString::fromStdString(run.sys.fs->NativePath(run.sys.env->ProgramFolder())),
        QString::fromStdString(run.sys.host->UserName()));
    if (!start.started) {
        const ProgramResult result = RunProgram(run);
        splash.close();
        // The person has read that the program is running already: there it is.
        if (result.exitCode == kExitBusy && StartedByPerson(run)) KnockAtRunningCopy(copyName);
        if (result.outcome != ProgramOutcome::Interactive) return result.exitCode;
    }
    // This run holds the lock: a later start by a person brings the wizard to the front.
    RunningCopyListener listener(copyName, [&mainForm] { BringToFront(&mainForm); });

    view.SetStatusLabel(mainForm.lblMainBlack());
    Wizard wizard(run, mainForm);
    mainForm.SetWizard(&wizard);
    mainForm.SetOnEnd([](int code) { QApplication::exit(code); });
    wizard.Prepare();
    mainForm.show();
    if (auto code = wizard.Start()) return *code;
    return QApplication::exec();
}

}  // namespace vantorell::qt

extern "C" int vantorell_run_with_windows(const vantorell::qt::WindowsStart* start) {
    return vantorell::qt::RunWithWindows(*start);
}
