// The folders whose insides a run writes.
#pragma once

namespace vantorell {

struct RunContext;

// Hands the file system the folders whose insides the run writes: every module's folder, the
// temporary folder and the program's folder (IFileSystem::SetWriteRoots), so that a link that
// someone who can write one of them put on the way is never followed. Start-up calls it once
// TempDir is known; the installation and the removal of obsolete files call it again, since a
// module's folder may have changed in between (the wizard's folder choice, the module dialog).
void ConfineWritesToRunFolders(RunContext& run);

}  // namespace vantorell
