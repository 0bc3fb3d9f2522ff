// Removal of a module's obsolete files and of temporary folders.
#pragma once

#include <string>

namespace vantorell {

namespace platform {
class IFileSystem;
}
struct RunContext;

// Fetches the obsolete-file list of CurrentModule (its index path + "-del", always over HTTP),
// keeps it as TempDir + "index.kbx-del" and deletes the listed files of the module's folder.
// Only an unwritable TempDir is an error (std::runtime_error); nothing else is reported.
void RemoveObsoleteFiles(RunContext& run);

// Deletes the folder with everything in it, or with keepFolder only what is in it; what cannot
// be deleted stays, silently. Links in it are removed, never followed; read-only and hidden
// files are deleted too.
void RemoveTree(platform::IFileSystem& fs, const std::string& folder, bool keepFolder = false);

// RemoveTree for the run's own folders: an empty path ends the run as failed (throws
// ProgramEnd) instead of naming the current folder.
void ClearFolder(RunContext& run, const std::string& path);

}  // namespace vantorell
