// Program entry: wires the platform layer, the transfer backend and the views together.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BuildConfig.h"
#include "app/Program.h"
#include "app/Startup.h"
#include "app/Wizard.h"
#include "base/PacedView.h"
#include "base/RunContext.h"
#include "platform/posix/CronJobStore.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/posix/VersionMarker.h"
#include "scheduler/TaskScheduler.h"
#include "transfer/curl/CurlTransfer.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtView.h"
#include "ui/qt/ScriptedClicks.h"
#include "ui/qt/SplashForm.h"

using namespace vantorell;
namespace posix = vantorell::platform::posix;

int main(int argc, char** argv) {
    // Under cron there is no display: use the offscreen platform, where every box that needs an
    // answer writes its text to standard error and takes its default answer.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // The program ends when the wizard says so, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    qt::ScriptedClicks::FromEnvironment(&app);

    qt::TSplashForm splash;
    splash.show();
    splash.repaint();
    QApplication::processEvents();
    QApplication::setApplicationName("Vantorell");

    posix::PosixFileSystem fs;
    posix::PosixEnvironment env;
    posix::RegistryStore registry(posix::RegistryStore::DefaultPath());
    posix::AesDataProtection protection(posix::AesDataProtection::DefaultKeyFile());
    posix::IconvCodePage codePage;
    posix::ProcProcesses processes;
    posix::Ed25519Signature signature(VANTORELL_SIGNING_KEY_PEM);
    posix::PosixHostInfo host;
    posix::PosixClock clock;
    posix::ZipArchive archive;
    CurlHttpClient http(codePage);
    CurlFtpClient ftp;

    qt::TMainForm mainForm;
    qt::QtView view;
    view.SetSplash(&splash);
    view.SetStatusLabel(splash.Label2());
    view.SetGauge(mainForm.Gauge());
    view.SetOwner(&mainForm);
    view.SetEchoToTerminal(isatty(STDERR_FILENO) == 1);
    qt::QtDialogs dialogs(qt::Headless());
    dialogs.SetMainWindow(&mainForm);
    dialogs.SetView(&view);

    RunContext run;
    run.sys = {&fs,        &env,       &registry, &protection, &codePage,
               &processes, &signature, &host,     &clock,      &archive};
    // The core's status texts, gauge moves and event rounds reach the windows at a pace a
    // person can follow, and hardly at all while nobody can see them.
    PacedView pacedView(view, clock);
    run.view = &pacedView;
    view.SetRun(&run);
    run.http = &http;
    run.ftp = &ftp;
    run.dialogs = &dialogs;
    posix::CronJobStore jobs;
    TaskScheduler scheduler(jobs, fs, view);
    run.Scheduler = &scheduler;
    // The version the program file carries, which vantorell-publish reads for its release.
    run.build.version = posix::EmbeddedVersion();
    run.build.server1Http = VANTORELL_SERVER1_HTTP_HOST;
    run.build.server1Ftp = VANTORELL_SERVER1_FTP_HOST;
    run.build.reportHost = VANTORELL_REPORT_HOST_SETTING;
    // Test and demo installations send their reports to a local endpoint.
    if (const char* reportHost = std::getenv("VANTORELL_REPORT_HOST"))
        run.build.reportHost = reportHost;
    run.build.tls = VANTORELL_TLS != 0;
    // How long a start waits for a run that is still going (seconds).
    if (const char* wait = std::getenv("VANTORELL_LOCK_WAIT")) {
        char* end = nullptr;
        const long seconds = std::strtol(wait, &end, 10);
        if (end != wait && *end == '\0' && seconds >= 0 && seconds <= 86400)
            run.build.runLockWaitSeconds = static_cast<int>(seconds);
    }
    for (int i = 1; i < argc; ++i) run.Params.emplace_back(argv[i]);

    const std::string version = FormatProgramVersion(ProgramVersionNumber(run.build.version));
    splash.VersionLabel()->setText(QString::fromStdString("Vantorell ver. " + version));
    mainForm.lblWersjaClient()->setText(QString::fromStdString(version));

    ProgramResult result = RunProgram(run);
    splash.close();
    if (result.outcome != ProgramOutcome::Interactive) return result.exitCode;

    view.SetStatusLabel(mainForm.lblMainBlack());
    Wizard wizard(run, mainForm);
    mainForm.SetWizard(&wizard);
    mainForm.SetOnEnd([](int code) { QApplication::exit(code); });
    wizard.Prepare();
    mainForm.show();
    if (auto code = wizard.Start()) return *code;
    return QApplication::exec();
}
