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

// What the guard found for a module's program file.
enum class GuardAnswer {
    Closed,   // the file may be replaced ("ProgramClosed")
    InUse,    // unattended: a process runs, maps or holds the file
    GivenUp,  // interactive: the file stayed busy and the user gave up (Cancel)
};

// Decides whether CurrentModule's program file may be replaced. Interactive: asks the user to
// close the program for as long as the file is busy and the user answers OK. Unattended: shows
// nothing.
GuardAnswer CheckProgramClosed(RunContext& run);

// Ends every process whose executable has this name (letter case ignored); true when the last
// match was ended.
bool KillProcess(RunContext& run, const std::string& procName);

}  // namespace vantorell
