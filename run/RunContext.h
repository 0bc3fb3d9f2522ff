// The state of one run of the program: run flags, settings in memory, the module catalogue,
// the temporary folders, the report lists and the services it works through. One object,
// owned by the program (or by a test) and handed to every subsystem above this folder; the
// settings and transfer folders below it never see a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/View.h"
#include "platform/Platform.h"
#include "settings/BuildValues.h"
#include "settings/Catalogue.h"
#include "settings/Settings.h"
#include "transfer/Fetch.h"
#include "transfer/Transfer.h"

namespace vantorell {

class IDialogViews;
class TaskScheduler;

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
    // What stopped the downloads (the failure and the file), for the log and the report.
    std::string DownloadFailure;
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

    // The update server over the protocol of the settings: where every file of the server is
    // fetched from.
    UpdateServer Server() const {
        return UpdateServer(settings, http, ftp, UrlScheme + ServerAddress, view);
    }

    // Sets CurrentModule and ModuleIndex.
    void SelectModule(int index) {
        ModuleIndex = index;
        CurrentModule = &Modules.At(index);
    }
};

}  // namespace vantorell
