#include "app/UnattendedRun.h"

#include <cstdint>
#include <exception>

#include "app/Guard.h"
#include "app/SelfUpdate.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/RunContext.h"
#include "base/Text.h"
#include "base/VersionInfo.h"
#include "engine/ChangeDetection.h"
#include "engine/Cleanup.h"
#include "engine/Download.h"
#include "engine/Install.h"
#include "engine/ModuleIndex.h"
#include "engine/RunJournal.h"
#include "report/Report.h"
#include "transfer/Server.h"

namespace vantorell {

namespace {

void Status(RunContext& run, const std::string& text) { run.view->SetStatus(text); }

void Events(RunContext& run) { run.view->ProcessEvents(); }

void SetModuleTempDir(RunContext& run) {
    run.ModuleTempDir = run.TempDir + std::to_string(run.ModuleIndex) + "\\";
}

bool Selected(const RunContext& run, int index) { return run.Modules.At(index).ActSuccess == 1; }

}  // namespace

bool CheckTargetDir(RunContext& run, const std::string& dir) {
    if (SameText(IsDir(run.sys.env->ProgramFolder()), IsDir(dir))) return true;
    // The attribute mask admits hidden, system, volume-label, directory, archive and 0x200
    // entries; on Linux a folder reports the directory bit and a regular file the archive bit.
    constexpr std::uint32_t kMask = 0x23E;
    auto attributes = run.sys.fs->GetAttributes(dir);
    return attributes && (*attributes & kMask) != 0;
}

void RunUnattended(RunContext& run) {
    run.StartTime = EncodeDateTime(run.sys.clock->Now());
    run.view->ShowSplashStatusLine();
    Status(run, "Uruchamianie procesu...");

    SetServer(run);

    if (!RunningAsCopy(run)) {
        Status(run, "Pobieranie informacji o wersji programu Vantorell...");
        Events(run);
        SelfUpdate(run);
    } else {
        TakeOverProgramFile(run, TakeOverVariant::Unattended);
    }

    Status(run, "Pobieranie informacji o nowej wersji...");
    long long newFilesTotal = 0;

    // Plain int positions: a catalogue of more than 128 modules is visited whole, and the
    // temporary subfolders go on counting past 127.
    const int count = run.Modules.Count();
    for (int i = 0; i < count; ++i) {
        if (!Selected(run, i)) continue;
        run.SelectModule(i);
        TProg& module = *run.CurrentModule;
        SetModuleTempDir(run);
        CreateDirTree(run, run.TempDir, std::to_string(i) + "\\");
        module.FilesCount = 0;
        module.FilesSize = 0;
        std::string folder = module.ProgramDirectory.empty()
                                 ? std::string()
                                 : module.ProgramDirectory.substr(0, module.ProgramDirectory.size() - 1);
        if (!CheckTargetDir(run, folder))
            FailRun(run, "Błąd: Brak katalogu " + run.sys.fs->NativePath(folder) + " !");
        LoadModuleIndex(run, module.IndexFile);
        DetectChangedFiles(run);
        newFilesTotal += module.FilesCount;
        if (module.FilesCount == 0) module.ActSuccess = 2;
    }

    if (newFilesTotal == 0) {
        WriteReport(run);
        return;
    }

    for (int i = 0; i < count; ++i) {
        if (!Selected(run, i)) continue;
        run.SelectModule(i);
        BuildDownloadList(run);
    }

    Status(run, "Trwa pobieranie składników...");
    Events(run);
    JournalRunStarted(run);
    for (int i = 0; i < count; ++i) {
        if (!Selected(run, i)) continue;
        run.SelectModule(i);
        for (int k = 0; k < run.CurrentModule->FilesNumber; ++k) {
            SetModuleTempDir(run);
            Status(run, "Pobieranie pliku " + run.CurrentModule->FilesList[static_cast<std::size_t>(k)].Nazwa);
            Events(run);
            DownloadFile(run, k);
            Events(run);
            if (run.UpdateAborted) break;
        }
    }

    if (run.UpdateAborted) {
        // Nothing is installed: the log and the report must not name the modules as updated.
        run.RunFailed = true;
        run.ErrorLines.push_back("Błąd: Aktualizacja nie została zakończona!");
        WriteReport(run);
        throw ProgramEnd(kExitFailure, "update aborted");
    }

    Status(run, "Trwa instalowanie składników...");
    for (int i = 0; i < count; ++i) {
        if (!Selected(run, i)) continue;
        run.SelectModule(i);
        TProg& module = *run.CurrentModule;
        // A reader that fails outright, rather than finding no version, marks a new module.
        try {
            module.OldVer = GetVersionInfoString(run, module.ProgramDirectory + SafeExePath(module),
                                                 "ProductVersion")
                                .substr(0, 4);
        } catch (const std::exception&) {
            module.OldVer = "Pierwsza instalacja";
        }
        SetModuleTempDir(run);
        CheckProgramClosed(run);
        if (!run.ProgramClosed) {
            module.ActSuccess = 0;
            FailRun(run, "Błąd: Program " + module.ExePath + " w użyciu - aktualizacja niemożliwa!");
        }
        Events(run);
        JournalModuleInstalling(run);
        run.ProgressBytes = 0;
        for (int k = 0; k < module.FilesNumber; ++k) {
            InstallFile(run, k);
            Events(run);
        }
        ClearFolder(run, run.ModuleTempDir);
        Events(run);
        RemoveObsoleteFiles(run);
        JournalModuleDone(run);
        Events(run);
    }

    WriteReport(run);
    ClearFolder(run, run.TempDir);
    JournalRunDone(run);
}

}  // namespace vantorell
