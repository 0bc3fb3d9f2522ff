// Installation of downloaded files: unpacking, the copy over the installed file, its attributes
// and its modification time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantorell {

struct RunContext;

// Installs element k of CurrentModule->FilesList from ModuleTempDir into the module's
// ProgramDirectory: handed over by rename when both are on one volume, copied otherwise. The
// file's folders there are made just before, and go again when the file does not get there; a
// folder that cannot be made is reported by CreateDirTree. Reports its failures itself
// (WriteError or debug boxes, UpdateAborted) and always returns, so that the following elements
// are still installed.
void InstallFile(RunContext& run, int k);

// Copies source to destination in large chunks, moving the gauge as they arrive, then adds
// the source's size to ProgressBytes. The copy goes into a temporary file beside the destination
// that replaces the destination only when complete, so a failed copy leaves the old file as it was;
// beforeReplace, when given, finishes that temporary file (attributes, date) before it takes
// the destination's name. Throws std::runtime_error when a file cannot be opened, read,
// written or replaced.
void CopyFileBlocks(RunContext& run, const std::string& source, const std::string& destination,
                    const std::function<void(const std::string& partial)>& beforeReplace = {});

// Size of the file in bytes, 0 when there is no file. Throws std::runtime_error when a file
// exists but cannot be opened or measured.
std::int64_t LocalFileSize(RunContext& run, const std::string& path);

// Suffix of the temporary file that a copy writes before it replaces the installed file.
inline constexpr const char* kNewFileSuffix = ".vantorell-new";

}  // namespace vantorell
