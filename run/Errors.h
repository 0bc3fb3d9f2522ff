// How a run surfaces an error text. The fatal-error pattern, which ends with the report, is
// FailRun (report/Report.h).
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// Interactive: a modal warning box with OK. Unattended: the text is added to ErrorLines.
void WriteError(RunContext& run, const std::string& errorDescription);

// WriteError, then the line that says what caused the error (CauseLine), which both the log and
// the report always carry: in the interactive mode the error text is recorded with it, and the
// box shows both.
void WriteErrorWithCause(RunContext& run, const std::string& errorDescription,
                         const std::string& cause);
// "Przyczyna: " and the cause (a transfer's own message: the server's answer, a TLS alert, a
// time-out), as one line of limited length.
std::string CauseLine(const std::string& cause);

// The numbered diagnostic texts ("Błąd 1: " ...): an error box with OK, only in debug mode.
void ShowDebugError(RunContext& run, const std::string& text);

}  // namespace vantorell
