// How a run surfaces an error text. The fatal-error pattern, which ends with the report, is
// FailRun (report/Report.h).
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// Interactive: a modal warning box with OK. Unattended: the text is added to ErrorLines.
void WriteError(RunContext& run, const std::string& errorDescription);

// The numbered diagnostic texts ("Błąd 1: " ...): an error box with OK, only in debug mode.
void ShowDebugError(RunContext& run, const std::string& text);

}  // namespace vantorell
