// Program entry on Windows: wires the Windows platform layer, the WinINet transfer, the Task
// Scheduler's job store and the Win32 views together, then runs the start-up sequence and either
// the unattended run or the wizard in the main window.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/Program.h"
#include "app/Startup.h"
#include "app/Wizard.h"
#include "base/PacedView.h"
#include "base/VersionInfo.h"
#include "platform/win32/DpapiDataProtection.h"
#include "platform/win32/Ed25519Signature.h"
#include "platform/win32/TaskSchedulerJobStore.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Processes.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/ZipArchive.h"
#include "run/RunContext.h"
#include "scheduler/TaskScheduler.h"
#include "transfer/wininet/WinInetTransfer.h"
#include "ui/win32/MainForm.h"
#include "ui/win32/ScriptedClicks.h"
#include "ui/win32/SplashForm.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32View.h"
// after <windows.h> (WinApi.h)
#include <commctrl.h>
#include <shellapi.h>

using namespace vantorell;
namespace win32 = vantorell::platform::win32;

namespace {

// The command line as UTF-8 words, without the program's name.
std::vector<std::string> Arguments() {
    std::vector<std::string> words;
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!list) return words;
    for (int i = 1; i < count; ++i) words.push_back(win32::Utf8(list[i]));
    ::LocalFree(list);
    return words;
}

// An environment variable as UTF-8; nullopt when it is not set at all (set but empty counts).
std::optional<std::string> Variable(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return win32::Utf8(value);
}

bool StandardErrorIsConsole() {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE &&
           ::GetFileType(error) == FILE_TYPE_CHAR;
}

}  // namespace

int main() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES |
                                                       ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    winui::TSplashForm splash;
    splash.Show();
    // Without a desktop no window can be made: nobody can answer a dialog.
    const bool headless = splash.Handle() == nullptr;
    const auto clicks = winui::ScriptedClicks::FromEnvironment();

    win32::Win32FileSystem fs;
    win32::Win32Environment env;
    win32::Win32Registry registry;
    win32::DpapiDataProtection protection;
    win32::Win32CodePage codePage;
    win32::Win32Processes processes;
    win32::Ed25519Signature signature(VANTORELL_SIGNING_KEY_PEM);
    win32::Win32HostInfo host;
    win32::Win32Clock clock;
    win32::ZipArchive archive(fs);
    WinInetHttpClient http(codePage);
    WinInetFtpClient ftp;

    win32::TaskSchedulerJobStore jobs;

    winui::TMainForm mainForm;
    winui::Win32View view;
    view.SetSplash(&splash);
    view.SetStatusLabel(splash.Label2());
    view.SetGauge(mainForm.Gauge());
    view.SetOwner(mainForm.Handle());
    view.SetEchoToTerminal(StandardErrorIsConsole());
    winui::Win32Dialogs dialogs(headless);
    dialogs.SetMainWindow(mainForm.Handle());
    dialogs.SetView(&view);

    RunContext run;
    run.sys = {&fs,        &env,       &registry, &protection, &codePage,
               &processes, &signature, &host,     &clock,      &archive};
    // The core's status texts, gauge moves and event rounds reach the splash window at a pace a
    // person can follow.
    PacedView pacedView(view, clock);
    run.view = &pacedView;
    run.http = &http;
    run.ftp = &ftp;
    run.dialogs = &dialogs;
    TaskScheduler scheduler(jobs, fs, view);
    run.Scheduler = &scheduler;
    // The version the program file's version resource carries, which vantorell-publish reads
    // for its release too.
    run.build.version = GetVersionInfoString(fs, env.ProgramFile(), "ProductVersion");
    run.build.server1Http = VANTORELL_SERVER1_HTTP_HOST;
    run.build.server1Ftp = VANTORELL_SERVER1_FTP_HOST;
    run.build.reportHost = VANTORELL_REPORT_HOST_SETTING;
    // Test and demo installations send their reports to a local endpoint.
    if (auto reportHost = Variable(L"VANTORELL_REPORT_HOST")) run.build.reportHost = *reportHost;
    run.build.tls = VANTORELL_TLS != 0;
    // How long a start waits for a run that is still going (seconds).
    if (auto wait = Variable(L"VANTORELL_LOCK_WAIT")) {
        char* end = nullptr;
        const long seconds = std::strtol(wait->c_str(), &end, 10);
        if (end != wait->c_str() && *end == '\0' && seconds >= 0 && seconds <= 86400)
            run.build.runLockWaitSeconds = static_cast<int>(seconds);
    }
    run.Params = Arguments();

    const std::string version = FormatProgramVersion(ProgramVersionNumber(run.build.version));
    splash.SetVersionText("Vantorell ver. " + version);
    mainForm.SetVersion(version);
    view.ProcessEvents();

    ProgramResult result = RunProgram(run);
    splash.Close();
    if (result.outcome != ProgramOutcome::Interactive) return result.exitCode;

    view.SetStatusLabel(mainForm.lblMainBlack());
    Wizard wizard(run, mainForm);
    mainForm.SetWizard(&wizard);
    mainForm.SetOnEnd([](int code) { ::PostQuitMessage(code); });
    wizard.Prepare();
    mainForm.Show();
    if (auto code = wizard.Start()) return *code;
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The buttons' mnemonics (Alt+D, ...) and Enter for "&Dalej".
        if (::IsDialogMessageW(mainForm.Handle(), &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
