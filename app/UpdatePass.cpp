/*
 * Runs one update over the module catalogue through calls made in order: CheckUpdater,
 * FindChanges, Download, Install, then CleanUp. Each module step visits only modules whose
 * ActSuccess is 1, making each one current in turn with its own temporary subfolder. Every status
 * line and every per-module decision is handed to the PassDriver. FindChanges fills newFiles_ and
 * newBytes_ for the later steps, and RunExitCode turns the run's flags into the exit code.
 */
#include "app/UpdatePass.h"

#include <exception>

#include "app/Guard.h"
#include "base/ProgramEnd.h"
#include "base/VersionInfo.h"
#include "engine/ChangeDetection.h"
#include "engine/Cleanup.h"
#include "engine/ContentRecord.h"
#include "engine/Download.h"
#include "engine/Install.h"
#include "engine/ModuleIndex.h"
#include "engine/RunJournal.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

UpdatePass::UpdatePass(RunContext& run, PassDriver& driver) : run_(run), driver_(driver) {}

// Plain int positions: a catalogue of more than 128 modules is visited whole, and the
// temporary subfolders go on counting past 127.
template <class Step>
void UpdatePass::EachSelectedModule(Step step) {
    // The count is read once. SelectModule(i) makes module i current, and its subfolder is TempDir
    // plus its position, e.g. TempDir + "3\\" for module 3.
    const int count = run_.Modules.Count();
    for (int i = 0; i < count; ++i) {
        // 1 marks a module still in the update. FindChanges sets 2 for a module with nothing new
        // and 0 for a refused one, so the later steps skip both.
        if (run_.Modules.At(i).ActSuccess != 1) continue;
        run_.SelectModule(i);
        run_.ModuleTempDir = run_.TempDir + std::to_string(i) + "\\";
        step(*run_.CurrentModule);
    }
}

void UpdatePass::Events() {
    run_.view->ProcessEvents();
}

void UpdatePass::CheckUpdater() {
    // The copy takes over the program file instead of checking for a newer version. Otherwise
    // SelfUpdate may end the program with ProgramEnd after a hand-over.
    if (RunningAsCopy(run_)) {
        TakeOverProgramFile(run_, driver_.CopyTakeOver());
        return;
    }
    run_.view->SetStatus(driver_.UpdaterCheckStatus());
    Events();
    SelfUpdate(run_);
}

long long UpdatePass::FindChanges() {
    run_.view->SetStatus("Pobieranie informacji o nowej wersji...");
    newFiles_ = 0;
    newBytes_ = 0;
    EachSelectedModule([this](TProg& module) {
        CreateDirTree(run_, run_.TempDir, std::to_string(run_.ModuleIndex) + "\\");
        module.FilesCount = 0;
        module.FilesSize = 0;
        driver_.CheckModuleFolder(module);
        LoadModuleIndex(run_, module.IndexFile);
        DetectChangedFiles(run_);
        // A signed content record whose signature fails: someone changed the module on its way
        // or on the server, and nothing of it is installed.
        if (module.FilesCount > 0 && LoadContentRecord(run_) == ContentRecordState::Refused) {
            WriteError(run_, "Ostrzeżenie: Zapis zawartości modułu " +
                                 run_.Modules.NameAt(run_.ModuleIndex) +
                                 " nie ma ważnego podpisu i moduł nie został zaktualizowany!");
            run_.FinishedWithErrors = true;
            module.FilesCount = 0;
            module.FilesSize = 0;
            driver_.ModuleCompared(module);
            module.ActSuccess = 0;
            return;
        }
        newFiles_ += module.FilesCount;
        newBytes_ += module.FilesSize;
        driver_.ModuleCompared(module);
        // Zero changed files take the module out of the download and install steps.
        if (module.FilesCount == 0) module.ActSuccess = 2;
    });
    return newFiles_;
}

bool UpdatePass::Download() {
    EachSelectedModule([this](TProg&) { BuildDownloadList(run_); });

    run_.view->SetStatus("Trwa pobieranie składników...");
    Events();
    JournalRunStarted(run_);
    ForgetStalePartials(run_);
    driver_.DownloadsStarting(newBytes_);
    // A temporary folder that could not be made has stopped the update already.
    bool stopped = run_.UpdateAborted;
    // Once any module stops the download, the flag stays true. Later modules are still visited
    // with stopped set, which keeps them off the parallel path.
    EachSelectedModule([&](TProg&) { stopped = !DownloadModule(stopped) || stopped; });
    if (!stopped) return true;
    // Nothing is installed: the log and the report must not name the modules as updated.
    run_.RunFailed = true;
    run_.ErrorLines.push_back("Błąd: Aktualizacja nie została zakończona!");
    if (!run_.DownloadFailure.empty()) run_.ErrorLines.push_back(CauseLine(run_.DownloadFailure));
    return false;
}

bool UpdatePass::DownloadModule(bool stopped) {
    TProg& module = *run_.CurrentModule;
    const auto parallel = static_cast<std::size_t>(run_.settings.ParallelDownloads);
    // Parallel transfers need more than one allowed download and a server reached over HTTP. The
    // callback returns false only on UpdateStopped, after telling the driver which file it was.
    if (!stopped && parallel > 1 && run_.Server().OverHttp()) {
        return DownloadFiles(
            run_, parallel,
            [&](int k) { driver_.FileDownloading(module.FilesList[static_cast<std::size_t>(k)]); },
            [&](int k, DownloadOutcome outcome) {
                Events();
                if (outcome != DownloadOutcome::UpdateStopped) return true;
                driver_.DownloadStopped(module.FilesList[static_cast<std::size_t>(k)]);
                return false;
            });
    }
    for (int k = 0; k < module.FilesNumber; ++k) {
        const TDane& element = module.FilesList[static_cast<std::size_t>(k)];
        driver_.FileDownloading(element);
        if (DownloadFile(run_, k) == DownloadOutcome::UpdateStopped) stopped = true;
        Events();
        if (stopped) {
            driver_.DownloadStopped(element);
            return false;
        }
    }
    return true;
}

void UpdatePass::Install() {
    driver_.InstallsStarting(newBytes_);
    EachSelectedModule([this](TProg& module) {
        // A reader that fails outright, rather than finding no version, marks a new module.
        try {
            module.OldVer =
                GetVersionInfoString(*run_.sys.fs, module.ProgramDirectory + SafeExePath(module),
                                     "ProductVersion")
                    .substr(0, 4);
        } catch (const std::exception&) {
            module.OldVer = "Pierwsza instalacja";
        }
        // A program still in use takes the module out (ActSuccess 0) and leaves the consequence to
        // the driver; the unattended driver ends the run.
        if (CheckProgramClosed(run_) != GuardAnswer::Closed) {
            module.ActSuccess = 0;
            driver_.ProgramInUse(
                module, "Błąd: Program " + module.ExePath + " w użyciu - aktualizacja niemożliwa!");
            return;
        }
        driver_.ModuleInstalling(module);
        Events();
        InstallModule();
    });
}

void UpdatePass::InstallModule() {
    TProg& module = *run_.CurrentModule;
    JournalModuleInstalling(run_);
    // installing_ stays true only when an installation is left through an exception, and CleanUp
    // reads it.
    installing_ = true;
    run_.ProgressBytes = 0;
    for (int k = 0; k < module.FilesNumber; ++k) {
        InstallFile(run_, k);
        Events();
    }
    ClearFolder(run_, run_.ModuleTempDir);
    Events();
    RemoveObsoleteFiles(run_);
    JournalModuleDone(run_);
    installing_ = false;
    Events();
}

void UpdatePass::CleanUp() {
    ClearTempDir(run_);
    // The journal marks the run done only when no module installation was left unfinished.
    if (!installing_) JournalRunDone(run_);
}

int RunExitCode(const RunContext& run) {
    // A failed run always gives kExitFailure. Errors or an aborted update give
    // kExitFinishedWithErrors only outside interactive mode, so an interactive run with warnings
    // still exits with kExitOk.
    if (run.RunFailed) return kExitFailure;
    if (!run.InteractiveMode && (run.FinishedWithErrors || run.UpdateAborted))
        return kExitFinishedWithErrors;
    return kExitOk;
}

}  // namespace vantorell
