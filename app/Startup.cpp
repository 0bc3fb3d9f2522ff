#include "app/Startup.h"

#include <cmath>
#include <cstdint>

#include "app/ModuleCatalogue.h"
#include "base/Paths.h"
#include "base/Sizes.h"
#include "base/Text.h"
#include "engine/Download.h"
#include "engine/RunFolders.h"
#include "report/Report.h"
#include "run/RunContext.h"
#include "settings/SettingsFile.h"
#include "transfer/Server.h"

namespace vantorell {

namespace {

const char* const kRegistryKey = "SOFTWARE\\ORVANTA\\PXN";
const char* const kUserIdValue = "UserID";
const char* const kTempError = "Błąd: Błąd tworzenia katalogu TEMP";
const char* const kProxyPortError = "Błąd: Nieprawidłowy numer portu serwera proxy!";

// The first two parameters, missing ones empty.
std::string Param(const RunContext& run, std::size_t i) {
    return i < run.Params.size() ? run.Params[i] : std::string();
}

// The first or second parameter is word, letter case ignored.
bool HasWord(const RunContext& run, const char* word) {
    return LowerCase(Param(run, 0)) == word || LowerCase(Param(run, 1)) == word;
}

}  // namespace

void ReadCommandLine(RunContext& run) {
    auto either = [&](const char* word) { return HasWord(run, word); };
    run.InteractiveMode = !either("task");
    run.SelfUpdateMode = either("selfupdate");
    if (run.SelfUpdateMode) run.InteractiveMode = false;
    run.DebugMode = either("debug");
}

bool HasUpdWord(const RunContext& run) {
    return Param(run, 0) == "upd" || Param(run, 1) == "upd";
}

bool StartedByPerson(const RunContext& run) {
    return !HasWord(run, "task") && !HasWord(run, "selfupdate") && !HasUpdWord(run);
}

double ProgramVersionNumber(const std::string& versionText) {
    // Digits, optionally "." and more digits, optional sign; parsed by hand so that the user's
    // locale has no say in the separator.
    const std::string t = Trim(versionText);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    double whole = 0, fraction = 0, scale = 1;
    int digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits)
        whole = whole * 10 + (t[i] - '0');
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
            fraction = fraction * 10 + (t[i] - '0');
            scale *= 10;
        }
    }
    // More digits than a double holds is no version text either.
    if (digits == 0 || digits > 15 || i != t.size()) return 1;
    double value = whole + fraction / scale;
    return negative ? -value : value;
}

std::string FormatProgramVersion(double version) {
    const long long hundredths = std::llround(std::fabs(version) * 100);
    std::string cents = std::to_string(hundredths % 100);
    if (cents.size() < 2) cents.insert(0, "0");
    std::string text = version < 0 && hundredths != 0 ? "-" : "";
    text += std::to_string(hundredths / 100);
    text += ".";
    text += cents;
    if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
    return text;
}

void ReadUserID(RunContext& run) {
    std::string id;
    try {
        id = run.sys.registry
                 ->ReadString(platform::RegistryRoot::LocalMachine, kRegistryKey, kUserIdValue)
                 .value_or("");
    } catch (const std::exception&) {
        id.clear();
    }
    if (id.empty()) id = "9999/99";
    std::size_t slash = id.find('/');
    if (slash != std::string::npos) id[slash] = '-';
    run.UserID = id;
}

void SetServer(RunContext& run) {
    if (!ApplyServerSettings(run.settings, run.build, *run.http, *run.ftp, run.UrlScheme,
                             run.ServerAddress))
        FailRun(run, kProxyPortError);
}

void InstallProgressHandlers(RunContext& run) {
    auto handler = [&run](std::uint64_t bytesSoFar) {
        const std::int64_t bytes = AddSize(run.ProgressBytes, SizeOf(bytesSoFar));
        run.view->SetGaugePosition(bytes / 1024);
        run.view->ProcessEvents();
    };
    run.http->SetProgressHandler(handler);
    run.ftp->SetProgressHandler(handler);
}

void SetupTempDir(RunContext& run) {
    // TempDir is set only once the folder is known to be this user's alone: until then the
    // report of a failure has no folder to go to and stays in the log.
    run.TempDir.clear();
    std::string temp = FolderPath(run.sys.env->GetVariable("TEMP"));
    if (temp.empty()) {
        temp = FolderPath(run.sys.env->GetVariable("WINDIR"));
        if (!temp.empty()) temp += "Temp";
    }
    if (temp.empty()) FailRun(run, kTempError);
    temp = FolderPath(temp) + "temp_kbx\\";

    // The chain is created from the root: "C:\" for a path with a drive, "\" otherwise.
    std::string root, rest = temp;
    if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') {
        root = rest.substr(0, 3);
        rest.erase(0, 3);
    } else if (!rest.empty() && rest[0] == '\\') {
        root = "\\";
        rest.erase(0, 1);
    }
    // The last level is left to EnsurePrivateDirectory, which creates it for this user alone.
    std::string parents = rest.substr(0, rest.size() - std::string("temp_kbx\\").size());
    CreateDirTree(run, root, parents);
    // Temporary files are later installed as program files: a folder that is a link or belongs
    // to someone else must never be used, nor anything be written into or through it.
    if (!run.sys.fs->EnsurePrivateDirectory(temp)) FailRun(run, kTempError);
    run.TempDir = temp;
}

void RunStartup(RunContext& run) {
    // 1-2: the transfer channel; HTTPS when the HTTP client speaks TLS.
    run.UrlScheme = UrlScheme(run.build);
    InstallProgressHandlers(run);

    // 3: the own version; the views show ProgramVersion.
    run.ProgramVersionNumber = ProgramVersionNumber(run.build.version);
    run.ProgramVersion = FormatProgramVersion(run.ProgramVersionNumber);

    // 4-6
    run.SettingsFileName = run.sys.env->ProgramFolder() + "Vantorell.ini";
    run.FinishedWithErrors = false;
    run.ReportLines.clear();
    run.ErrorLines.clear();

    // 7-12: the settings file is only read here, never written.
    const IniFile ini = LoadSettingsFile(run.sys, run.SettingsFileName);
    ReadCommandLine(run);
    ReadSettings(run.settings, ini, *run.sys.protection);
    SetServer(run);
    run.StartTime = 0;
    FillCatalogueFromSettings(run, ini);

    // 13-16
    if (!run.SelfUpdateMode) FetchModuleList(run);
    ReadUserID(run);
    SetupTempDir(run);
    ConfineWritesToRunFolders(run);
    SelectFirstModule(run);
}

}  // namespace vantorell
