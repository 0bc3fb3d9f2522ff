#include "app/UnattendedRun.h"

#include <cstdint>

#include "app/Startup.h"
#include "app/UpdatePass.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "report/Report.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// The unattended run shows a status line and nothing else; every problem goes to the report,
// and a module that cannot be installed ends the run.
class UnattendedDriver : public PassDriver {
public:
    explicit UnattendedDriver(RunContext& run) : run_(run) {}

    std::string UpdaterCheckStatus() override {
        return "Pobieranie informacji o wersji programu Vantorell...";
    }
    TakeOverVariant CopyTakeOver() override { return TakeOverVariant::Unattended; }
    void CheckModuleFolder(TProg& module) override {
        const std::string folder =
            module.ProgramDirectory.empty()
                ? std::string()
                : module.ProgramDirectory.substr(0, module.ProgramDirectory.size() - 1);
        if (!CheckTargetDir(run_, folder))
            FailRun(run_, "Błąd: Brak katalogu " + run_.sys.fs->NativePath(folder) + " !");
    }
    void FileDownloading(const TDane& element) override {
        run_.view->SetStatus("Pobieranie pliku " + element.Nazwa);
        run_.view->ProcessEvents();
    }
    void InstallsStarting(std::int64_t /*newBytes*/) override {
        run_.view->SetStatus("Trwa instalowanie składników...");
    }
    void ProgramInUse(TProg& /*module*/, const std::string& error) override {
        FailRun(run_, error);
    }

private:
    RunContext& run_;
};

}  // namespace

bool CheckTargetDir(RunContext& run, const std::string& dir) {
    if (SameText(FolderPath(run.sys.env->ProgramFolder()), FolderPath(dir))) return true;
    // The attribute mask admits hidden, system, volume-label, directory, archive and 0x200
    // entries; on Linux a folder reports the directory bit and a regular file the archive bit.
    constexpr std::uint32_t kMask = 0x23E;
    auto attributes = run.sys.fs->GetAttributes(dir);
    return attributes && (*attributes & kMask) != 0;
}

void RunUnattended(RunContext& run) {
    run.StartTime = EncodeDateTime(run.sys.clock->Now());
    run.view->ShowSplashStatusLine();
    run.view->SetStatus("Uruchamianie procesu...");

    SetServer(run);

    UnattendedDriver driver(run);
    UpdatePass pass(run, driver);
    pass.CheckUpdater();
    if (pass.FindChanges() == 0) {
        WriteReport(run);
        return;
    }
    if (!pass.Download()) {
        WriteReport(run);
        throw ProgramEnd(kExitFailure, "update aborted");
    }
    pass.Install();
    WriteReport(run);
    pass.CleanUp();
}

}  // namespace vantorell
