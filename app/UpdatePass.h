// The update itself, written once for both drivers (the wizard and the unattended run): the
// updater's own version check, then, over the selected modules in catalogue order, finding the
// changed files, downloading all of them, installing module by module behind the guard, and
// the clean-up. The run's journal is written here, so it is written at the same points whoever
// drives. A driver supplies only what it shows and asks (PassDriver); a stop that the user asks
// for is taken where the pass lets events run (IView::ProcessEvents).
#pragma once

#include <cstdint>
#include <string>

#include "app/SelfUpdate.h"

namespace vantorell {

struct RunContext;
struct TDane;
struct TProg;

// What differs between the drivers. The hooks with a body do nothing unless a driver wants to
// show something there.
class PassDriver {
public:
    virtual ~PassDriver() = default;

    // The status text while the published version of the updater is fetched, and how the
    // program's copy takes over "Vantorell.exe" when it runs instead.
    virtual std::string UpdaterCheckStatus() = 0;
    virtual TakeOverVariant CopyTakeOver() = 0;
    // Before the module's index is fetched: its ProgramDirectory must name a folder. The driver
    // settles that (it may ask for another folder) or ends the run.
    virtual void CheckModuleFolder(TProg& module) = 0;
    // The module's changed files are known (FilesCount, FilesSize).
    virtual void ModuleCompared(const TProg& /*module*/) {}
    // The downloads begin; newBytes is the size of every file to fetch.
    virtual void DownloadsStarting(std::int64_t /*newBytes*/) {}
    virtual void FileDownloading(const TDane& /*element*/) {}
    // The download of element stopped the update; the module's further files are not fetched.
    virtual void DownloadStopped(const TDane& /*element*/) {}
    // The installations begin; newBytes is the size of every file fetched.
    virtual void InstallsStarting(std::int64_t /*newBytes*/) {}
    // The module's program stays in use: the module is not installed (its ActSuccess is 0 now)
    // and error is its line for the report. The driver records it and returns, and the pass
    // goes on with the next module; or it ends the run.
    virtual void ProgramInUse(TProg& module, const std::string& error) = 0;
    // The guard let the module through; its files are installed next.
    virtual void ModuleInstalling(const TProg& /*module*/) {}
};

class UpdatePass {
public:
    UpdatePass(RunContext& run, PassDriver& driver);
    UpdatePass(const UpdatePass&) = delete;
    UpdatePass& operator=(const UpdatePass&) = delete;

    // The steps, in this order; a step may end the program (ProgramEnd).
    //
    // The updater's own update (SelfUpdate, which hands over to a newer copy and ends there),
    // or, when this is the copy, its take-over of the program file.
    void CheckUpdater();
    // Every selected module: its folder, its index, its changed files. A module with nothing
    // new leaves the selection (ActSuccess 2). Returns the number of new files of all modules.
    long long FindChanges();
    // The download lists, then every file of them into TempDir, module by module. False when
    // the update stopped: nothing may be installed, and the run is marked failed with the line
    // "Błąd: Aktualizacja nie została zakończona!".
    bool Download();
    // Module by module: the guard, then the module's files one at a time in index order, its
    // temporary folder and its obsolete files.
    void Install();
    // The run's temporary folder goes, and with it the journal; a module stopped in the middle
    // of its installation stays in the journal, so the next start removes its partial copies
    // and its obsolete files.
    void CleanUp();

    long long NewFiles() const { return newFiles_; }
    std::int64_t NewBytes() const { return newBytes_; }

private:
    // Runs step(module) for each module selected for the update (ActSuccess 1), in catalogue
    // order, with the module current and ModuleTempDir its temporary folder.
    template <class Step>
    void EachSelectedModule(Step step);
    // The download step of the current module: its download list in, its files in
    // ModuleTempDir out (DownloadedFile). False when the update must stop. After a stop in an
    // earlier module (stopped), the module still fetches its first file, then leaves its loop.
    bool DownloadModule(bool stopped);
    // The installation of the current module, one file at a time in index order, then its
    // temporary folder and its obsolete files.
    void InstallModule();
    void Events();

    RunContext& run_;
    PassDriver& driver_;
    long long newFiles_ = 0;
    std::int64_t newBytes_ = 0;
    bool installing_ = false;  // a module's installation is in the journal
};

// Where the run's outcome becomes its exit code: a failure the report recorded (RunFailed)
// ends with kExitFailure; an unattended run in which files could not be fetched or installed
// with kExitFinishedWithErrors (the wizard says so on its closing page instead); any other run
// with kExitOk.
int RunExitCode(const RunContext& run);

}  // namespace vantorell
