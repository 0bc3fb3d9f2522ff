// The state of one run of the program: run flags, settings in memory, the module catalogue,
// the temporary folders, the report lists and the services it works through. One object,
// owned by the program (or by a test) and handed to every subsystem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/View.h"
#include "platform/Platform.h"
#include "settings/Catalogue.h"
#include "settings/Settings.h"
#include "transfer/Transfer.h"

namespace vantorell {

class IDialogViews;
class TaskScheduler;

// Values fixed when the program is built.
struct BuildValues {
    std::string version = "1.90";  // the program's own version text
    std::string server1Http;       // HTTP host of server 1 (may carry ":port")
    std::string server1Ftp;        // FTP host of server 1
    std::string reportHost;        // empty: the HTTP host of server 1
    bool tls = true;               // the HTTP client speaks HTTPS
    int runLockWaitSeconds = 30;   // how long a start waits for a run that holds the lock
};

struct RunContext {
    // Services
    platform::Services sys;
    IView* view = nullptr;
    IHttpClient* http = nullptr;
    IFtpClient* ftp = nullptr;
    IDialogViews* dialogs = nullptr;  // the settings dialogs' windows (dialogs/)
    // The weekly job (scheduler/), kept for the whole program run with its last reading.
    TaskScheduler* Scheduler = nullptr;
    BuildValues build;
    // The run's lock, held from the first step until the context goes (wizard included).
    std::unique_ptr<platform::IFileLock> RunLock;

    // Command line (without the program name)
    std::vector<std::string> Params;

    // Run flags and values
    bool InteractiveMode = true;
    bool SelfUpdateMode = false;
    bool DebugMode = false;
    bool RunFailed = false;
    bool UpdateAborted = false;
    bool FinishedWithErrors = false;
    bool LogAll = false;
    bool ModulesConfigRequired = false;
    std::string UrlScheme = "http://";
    std::string ServerAddress;
    std::string ProgramVersion;
    double ProgramVersionNumber = 1;
    std::string SettingsFileName;
    std::string TempDir;
    std::string ModuleTempDir;
    std::string UserID;
    DateTime StartTime = 0;
    std::int64_t ProgressBytes = 0;
    std::vector<std::string> ReportLines;
    std::vector<std::string> ErrorLines;

    Settings settings;

    // The catalogue
    ModuleList Modules;
    TProg* CurrentModule = nullptr;
    int ModuleIndex = 0;

    // Sets CurrentModule and ModuleIndex.
    void SelectModule(int index) {
        ModuleIndex = index;
        CurrentModule = &Modules.At(index);
    }
};

}  // namespace vantorell
