// Removal of a module's obsolete files and of temporary folders.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// Fetches the obsolete-file list of CurrentModule (its index path + "-del", always over HTTP),
// keeps it as TempDir + "index.kbx-del" and deletes the listed files of the module's folder.
// Only an unwritable TempDir is an error (std::runtime_error); nothing else is reported.
void RemoveObsoleteFiles(RunContext& run);

// Deletes the folder with everything in it; what cannot be deleted stays, silently. Links in
// it are removed, never followed. An empty path ends the run as failed (throws ProgramEnd).
void ClearFolder(RunContext& run, const std::string& path);

}  // namespace vantorell
