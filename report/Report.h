// Errors, the log, the report file, "LastUpdate" and the delivery of the report.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// Interactive: a modal warning box with OK. Unattended: the text is added to ErrorLines.
void WriteError(RunContext& run, const std::string& errorDescription);

// The numbered diagnostic texts ("Błąd 1: " ...): an error box with OK, only in debug mode.
void ShowDebugError(RunContext& run, const std::string& text);

// Builds, stores and delivers the report. Never ends the program. Needs the file system, the
// environment and the clock of run.sys; without them it does nothing.
void WriteReport(RunContext& run);

// Appends one line to the log, after the current date and time. Errors lose the line.
void AppendLogLine(RunContext& run, const std::string& text);

// The fatal-error pattern: WriteError(text), RunFailed, WriteReport, then the program ends with
// a failure exit code (throws ProgramEnd).
[[noreturn]] void FailRun(RunContext& run, const std::string& text);

}  // namespace vantorell
