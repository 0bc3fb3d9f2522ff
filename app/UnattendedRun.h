// The unattended run: the whole update without a question, from the self-update check to the
// report.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// True when dir (a folder without its trailing separator) is the program's own folder or a
// directory entry exists there.
bool CheckTargetDir(RunContext& run, const std::string& dir);

// Runs the update. Returns when the run ended normally (updated, or nothing new); a run that
// fails ends with ProgramEnd(kExitFailure) after its report, a hand-over to the program's copy
// with ProgramEnd(kExitOk).
void RunUnattended(RunContext& run);

}  // namespace vantorell
