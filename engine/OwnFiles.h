// The updater's own files in its folder, which no module may write or delete.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// True when folder + name (a relative name, "\" between folders) is one of the updater's own
// files in the program's folder: the program, its copy, the settings file, the log, the
// command file, a signature file beside the program, the run's lock or its journal. The folder is
// compared as the file system sees it, so another spelling or a link to the program's folder counts
// too. Letter case is ignored, as Windows ignores it.
bool IsOwnFile(RunContext& run, const std::string& folder, const std::string& name);

// The log line for a module's entry that is skipped because it is one of those files.
std::string OwnFileSkippedLine(const std::string& name);

}  // namespace vantorell
