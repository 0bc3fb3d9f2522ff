/*
 * Ends the run on a fatal error: records the error, marks the run failed, writes and delivers the
 * report, then throws ProgramEnd with the failure exit code.
 */
#include "base/ProgramEnd.h"
#include "report/Report.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

void FailRun(RunContext& run, const std::string& text, const std::string& cause) {
    WriteErrorWithCause(run, text, cause);
    // Set before WriteReport, so the log and report leave out their update and "current" lines,
    // which require RunClean.
    run.RunFailed = true;
    WriteReport(run);
    throw ProgramEnd(kExitFailure, text);
}

void FailRun(RunContext& run, const std::string& text) {
    WriteError(run, text);
    run.RunFailed = true;
    WriteReport(run);
    throw ProgramEnd(kExitFailure, text);
}

}  // namespace vantorell
