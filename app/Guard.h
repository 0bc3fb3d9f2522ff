// Guard against writing over program files that are in use.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;
struct TProg;

// The module's ExePath when it stays inside the module's folder; empty otherwise (an ExePath
// that begins with "\" or "/", holds ":" or has a ".." level is not used: the module then
// behaves as one without a program file).
std::string SafeExePath(const TProg& module);

// Decides whether CurrentModule's program file may be replaced; the answer is also left in
// ProgramClosed. Interactive: asks the user to close the program for as long as the file is
// busy and the user answers OK; on Cancel sets ClosingVerdict for the wizard's closing page.
// Unattended: shows nothing.
bool CheckProgramClosed(RunContext& run);

// Ends every process whose executable has this name (letter case ignored); true when the last
// match was ended.
bool KillProcess(RunContext& run, const std::string& procName);

}  // namespace vantorell
