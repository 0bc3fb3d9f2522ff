#include "app/InstallDir.h"

#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/RunContext.h"
#include "engine/Download.h"

namespace vantorell {

namespace {

bool FoundDirExists(RunContext& run, const std::string& foundDir) {
    return !foundDir.empty() && run.sys.fs->DirectoryExists(foundDir);
}

}  // namespace

std::string InstallDirChoiceLabel(RunContext& run, const std::string& foundDir) {
    if (!FoundDirExists(run, foundDir)) return "Nie odnaleziono instalacji systemu Lumidor";
    return "Znaleziono instalację systemu Lumidor w katalogu\n" + run.sys.fs->NativePath(foundDir);
}

std::string ChooseInstallDir(RunContext& run, const std::string& foundDir) {
    std::string selected = foundDir;
    bool giveUp = false;
    run.view->RunInstallDirChoice(
        InstallDirChoiceLabel(run, foundDir), FoundDirExists(run, foundDir),
        [&](InstallDirAnswer answer) {
            switch (answer) {
                case InstallDirAnswer::Keep:
                    return true;
                case InstallDirAnswer::GiveUp:
                    giveUp = true;
                    return true;
                case InstallDirAnswer::PointNew: {
                    // The folder dialog opens at the program's own folder.
                    auto chosen = run.view->RunInstallDirForm(
                        run.sys.fs->NativePath(run.sys.env->ProgramFolder()));
                    if (!chosen) return false;
                    if (!chosen->empty()) selected = IsDir(*chosen);
                    return true;
                }
            }
            return true;
        });
    if (giveUp) throw ProgramEnd(kExitOk, "installation folder choice given up");
    return selected;
}

std::string CreateNewFolder(RunContext& run, const std::string& selected, const std::string& name) {
    const std::string base = IsDir(selected);
    CreateDirTree(run, base, IsDir(name));
    return run.sys.fs->NativePath(base + name);
}

}  // namespace vantorell
