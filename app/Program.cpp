#include "app/Program.h"

#include <exception>
#include <string>

#include "app/RunLock.h"
#include "app/SelfUpdate.h"
#include "app/Startup.h"
#include "app/UnattendedRun.h"
#include "app/UnattendedView.h"
#include "app/UpdatePass.h"
#include "base/ProgramEnd.h"
#include "dialogs/ModulDialog.h"
#include "engine/RunJournal.h"
#include "report/Report.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// Start-up after the catalogue and TempDir are ready: the prompt, the clean-up of the other copy,
// the module-configuration gate and the final branch.
ProgramResult FinishStartup(RunContext& run, UnattendedView& unattended) {
    TProg& main = *run.CurrentModule;
    if (run.InteractiveMode && !main.ExePath.empty() &&
        run.sys.fs->FileExists(main.ProgramDirectory + main.ExePath)) {
        run.InteractiveMode = run.view->AskInteractiveMode() == MsgResult::Yes;
        // Nobody answered: nobody will answer a box later either.
        if (!run.InteractiveMode) run.view = &unattended;
    }
    StartupCleanup(run);
    run.UpdateAborted = false;
    // A run that nobody answers cannot complete the module dialog: a scheduled job would wait
    // on it forever (and hold the run lock for every later one), so it ends as not completed.
    if (run.ModulesConfigRequired && (run.view == &unattended || !ShowModulForm(run))) {
        FailRun(run, "Błąd: Nie wykonano konfiguracji modułów. Program zostanie zakończony.");
    }
    if (run.InteractiveMode) return {ProgramOutcome::Interactive, kExitOk};
    RunUnattended(run);
    return {ProgramOutcome::Ended, RunExitCode(run)};
}

}  // namespace

ProgramResult RunProgram(RunContext& run) {
    // A run that nobody answers never shows a box: its questions take their default answers.
    IView* windows = run.view;
    UnattendedView unattended(*windows, run);
    struct Restore {
        RunContext& run;
        IView* view;
        ~Restore() { run.view = view; }
    } restore{run, windows};
    if (StartsUnattended(run)) run.view = &unattended;
    try {
        TakeRunLock(run);
        RunStartup(run);
        CompleteInterruptedRun(run);
        return FinishStartup(run, unattended);
    } catch (const ProgramEnd& end) {
        return {ProgramOutcome::Ended, end.exitCode()};
    } catch (const std::exception& e) {
        // A failure that no step handles (a temporary folder that cannot be written, ...) is a
        // fatal error like the others: it is recorded and reported, and the program ends.
        try {
            FailRun(run, "Błąd: " + std::string(e.what()));
        } catch (...) {  // NOLINT: FailRun ends with a ProgramEnd; the end below follows anyway
        }
        return {ProgramOutcome::Ended, kExitFailure};
    }
}

}  // namespace vantorell
