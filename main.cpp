// Program entry: wires the platform layer, the transfer backend and the views together. A run
// without a screen (a cron job) gets console views and never loads Qt; the windows come from a
// module inside the program file, loaded only when someone can see them or a wizard must run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "BuildConfig.h"
#include "app/Program.h"
#include "app/Startup.h"
#include "base/PacedView.h"
#include "base/ProgramEnd.h"
#include "dialogs/UnansweredDialogs.h"
#include "platform/posix/CronJobStore.h"
#include "platform/posix/EmbeddedModule.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/posix/VersionMarker.h"
#include "run/RunContext.h"
#include "scheduler/TaskScheduler.h"
#include "transfer/curl/CurlTransfer.h"
#include "ui/console/ConsoleView.h"
#include "ui/qt/QtProgram.h"

// The windows module's bytes, put into the program file by the build.
extern "C" const unsigned char vantorell_windows_module[];
extern "C" const unsigned char vantorell_windows_module_end[];

using namespace vantorell;
namespace posix = vantorell::platform::posix;

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Someone can see windows: there is a display, or Qt is told to use a platform that shows them.
bool ScreenAvailable() {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && std::strcmp(platform, "offscreen") != 0 &&
           std::strcmp(platform, "minimal") != 0;
}

int LoadWindowsAndRun(const qt::WindowsStart& start) {
    try {
        static const posix::EmbeddedModule module(
            vantorell_windows_module,
            static_cast<std::size_t>(vantorell_windows_module_end - vantorell_windows_module),
            "vantorell-windows");
        auto entry = reinterpret_cast<int (*)(const qt::WindowsStart*)>(
            module.Symbol("vantorell_run_with_windows"));
        return entry(&start);
    } catch (const ProgramEnd& end) {
        return end.exitCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Vantorell: the windows cannot be loaded: %s\n", e.what());
        return kExitFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    posix::PosixFileSystem fs;
    posix::PosixEnvironment env;
    posix::RegistryStore registry(posix::RegistryStore::DefaultPath());
    posix::AesDataProtection protection(posix::AesDataProtection::DefaultKeyFile());
    posix::IconvCodePage codePage;
    posix::ProcProcesses processes;
    posix::Ed25519Signature signature(VANTORELL_SIGNING_KEY_PEM);
    posix::PosixHostInfo host;
    posix::PosixClock clock;
    posix::ZipArchive archive(fs);
    CurlHttpClient http(codePage);
    CurlFtpClient ftp;
    posix::CronJobStore jobs;

    RunContext run;
    run.sys = {&fs,        &env,       &registry, &protection, &codePage,
               &processes, &signature, &host,     &clock,      &archive};
    run.http = &http;
    run.ftp = &ftp;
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
    qt::WindowsStart start;
    start.argc = argc;
    start.argv = argv;
    start.run = &run;
    start.jobs = &jobs;
    start.echoToTerminal = isatty(STDERR_FILENO) == 1;
    start.version = version.c_str();
    if (ScreenAvailable()) return LoadWindowsAndRun(start);

    // Nobody can see a window: every box writes its text to standard error and takes its
    // default answer, every dialog closes unanswered.
    ConsoleView console;
    console.SetEchoToTerminal(start.echoToTerminal);
    UnansweredDialogs dialogs("brak ekranu");
    PacedView pacedView(console, clock);
    TaskScheduler scheduler(jobs, fs, console);
    run.view = &pacedView;
    run.dialogs = &dialogs;
    run.Scheduler = &scheduler;
    const ProgramResult result = RunProgram(run);
    if (result.outcome != ProgramOutcome::Interactive) return result.exitCode;
    // A start without "task" still runs its wizard (on the offscreen platform).
    start.started = true;
    return LoadWindowsAndRun(start);
}
