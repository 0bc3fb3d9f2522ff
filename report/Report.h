// The log, the report file, "LastUpdate", the delivery of the report, and the fatal-error
// pattern that ends with them. WriteError and the debug boxes are in run/Errors.h.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// Builds, stores and delivers the report (a report the endpoint does not take is logged, kept
// beside the program and sent by the next run). Never ends the program. Needs the file system, the
// environment and the clock of run.sys; without them it does nothing.
void WriteReport(RunContext& run);

// Appends one line to the log, after the current date and time. Errors lose the line.
void AppendLogLine(RunContext& run, const std::string& text);

// The fatal-error pattern: WriteError(text), RunFailed, WriteReport, then the program ends with
// a failure exit code (throws ProgramEnd).
[[noreturn]] void FailRun(RunContext& run, const std::string& text);
// The same with the cause of the error (WriteErrorWithCause).
[[noreturn]] void FailRun(RunContext& run, const std::string& text, const std::string& cause);

}  // namespace vantorell
