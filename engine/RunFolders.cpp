/*
 * Collects each module's ProgramDirectory, then TempDir, then the program's folder when an
 * environment exists, and hands the list to the file system as its write roots.
 */
#include "engine/RunFolders.h"

#include <string>
#include <vector>

#include "run/RunContext.h"

namespace vantorell {

void ConfineWritesToRunFolders(RunContext& run) {
    std::vector<std::string> folders;
    folders.reserve(static_cast<std::size_t>(run.Modules.Count()) + 2);
    for (int i = 0; i < run.Modules.Count(); ++i)
        folders.push_back(run.Modules.At(i).ProgramDirectory);
    folders.push_back(run.TempDir);
    if (run.sys.env) folders.push_back(run.sys.env->ProgramFolder());
    run.sys.fs->SetWriteRoots(folders);
}

}  // namespace vantorell
