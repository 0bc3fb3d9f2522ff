// The start-up sequence up to the choice of the current module, and its helpers. The steps
// that need the windows (the interactive prompt, the buttons, the module dialog gate and the
// final branch into the wizard or the unattended run) follow RunStartup in the main window.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// The words of the first two command-line parameters: InteractiveMode, SelfUpdateMode and
// DebugMode ("task", "selfupdate", "debug", letter case ignored).
void ReadCommandLine(RunContext& run);
// "upd" (exact case) as the first or second parameter.
bool HasUpdWord(const RunContext& run);
// A person started the program: none of "task", "selfupdate" (which a scheduled job or the
// self-update gives) nor "upd" (the self-update's copy, which waits for the old program).
bool StartedByPerson(const RunContext& run);

// The own version text as a number ("1.90" -> 1.9); a text that is not a decimal number with
// "." as separator gives 1.
double ProgramVersionNumber(const std::string& versionText);
// Fixed notation, two decimals, at least three characters wide (1.9 -> "1.90").
std::string FormatProgramVersion(double version);

// The customer identifier from the registry ("9999/99" when there is none), with its first
// "/" turned into "-".
void ReadUserID(RunContext& run);

// The server choice, the passive mode and the proxy of the settings applied to both clients
// (ApplyServerSettings). A proxy port that is not a whole number while the proxy is on is a
// fatal error (FailRun).
void SetServer(RunContext& run);

// Both clients move the gauge to the kilobytes of ProgressBytes plus the running transfer and
// then let the window process its events.
void InstallProgressHandlers(RunContext& run);

// TempDir: TEMP, else the Windows folder's "Temp", below it "temp_kbx\", created and checked to
// be private to the user. Without a usable folder the run ends ("Błąd: Błąd tworzenia
// katalogu TEMP", ProgramEnd with a failure exit code).
void SetupTempDir(RunContext& run);

// Start-up steps 1 to 16: the transfer channel, the own version, the settings, the command
// line, the server, the module catalogue, the customer identifier, TempDir and the current
// module. May end the program (ProgramEnd).
void RunStartup(RunContext& run);

}  // namespace vantorell
