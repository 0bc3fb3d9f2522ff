#include "app/InstallDir.h"

#include <exception>

#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "engine/Download.h"
#include "run/RunContext.h"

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
                    if (!chosen->empty()) selected = FolderPath(*chosen);
                    return true;
                }
            }
            return true;
        });
    if (giveUp) throw ProgramEnd(kExitOk, "installation folder choice given up");
    return selected;
}

bool InstallDirAcceptable(RunContext& run, const std::string& folder) {
    // A module is installed into the folder and the settings keep it for the next runs: one the
    // user cannot write to would only fail at the installation. Trying it with a file of our
    // own also tells about access lists and read-only mounts.
    auto& fs = *run.sys.fs;
    const std::string base = FolderPath(folder);
    std::string probe = base + ".vantorell-write-test";
    for (int i = 1; fs.EntryExists(probe); ++i)
        probe = base + ".vantorell-write-test-" + std::to_string(i);
    bool writable = false;
    if (fs.DirectoryExists(base)) {
        if (auto out = fs.OpenWrite(probe, false)) {
            try {
                out->Close();
                writable = true;
            } catch (const std::exception&) {  // NOLINT: a folder that takes no data is refused
            }
            out.reset();
            fs.DeleteFile(probe);
        }
    }
    if (writable) return true;
    run.view->ShowMessage("Brak uprawnień do zapisu w katalogu " + NativeSeparators(fs, base) +
                              "!\r\nProszę wskazać inny katalog.",
                          MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

std::string CreateNewFolder(RunContext& run, const std::string& selected, const std::string& name) {
    const std::string base = FolderPath(selected);
    CreateDirTree(run, base, FolderPath(name));
    return run.sys.fs->NativePath(base + name);
}

}  // namespace vantorell
