// The whole life of the program after its windows exist: the start-up sequence, then either the
// wizard (the caller runs the message loop) or the unattended run.
#pragma once

namespace vantorell {

struct RunContext;

enum class ProgramOutcome {
    Interactive,  // the wizard waits for the user: run the message loop
    Ended,        // the run is over; the exit code says how it ended
};

struct ProgramResult {
    ProgramOutcome outcome = ProgramOutcome::Ended;
    int exitCode = 0;
};

// Runs the start-up sequence to its end and, when not interactive, the unattended run. Every
// end of the program (ProgramEnd) becomes a result; any other failure is reported as a fatal
// error and ends with the failure exit code. Nothing escapes.
ProgramResult RunProgram(RunContext& run);

}  // namespace vantorell
