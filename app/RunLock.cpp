#include "app/RunLock.h"

#include <string>

#include "app/Startup.h"
#include "app/UnattendedView.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "report/Report.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

const char kBusyText[] =
    "Błąd: Inna kopia programu Vantorell jest już uruchomiona. Program zostanie zakończony.";

[[noreturn]] void EndBeforeRun(RunContext& run, const std::string& text, int exitCode) {
    // The view of an unattended run logs the text itself.
    if (!StartsUnattended(run)) AppendLogLine(run, text);
    run.view->ShowMessage(text, MsgIcon::Error, MsgButtons::Ok);
    throw ProgramEnd(exitCode, text);
}

}  // namespace

void TakeRunLock(RunContext& run) {
    auto& fs = *run.sys.fs;
    const std::string path = FolderPath(run.sys.env->ProgramFolder()) + kRunLockFileName;
    // A scheduled job or the self-update's copy waits for the run before it to end; a person
    // is told at once that the program is already running.
    const int wait = StartedByPerson(run) ? 0 : run.build.runLockWaitSeconds;
    auto attempt = fs.LockFile(path, wait);
    switch (attempt.outcome) {
        case platform::LockOutcome::Held:
            run.RunLock = std::move(attempt.lock);
            return;
        case platform::LockOutcome::Busy:
            EndBeforeRun(run, kBusyText, kExitBusy);
        case platform::LockOutcome::Refused:
            break;
    }
    EndBeforeRun(run, "Błąd: Nie można utworzyć pliku blokady " + fs.NativePath(path) + "!",
                 kExitFailure);
}

}  // namespace vantorell
