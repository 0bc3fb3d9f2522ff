#include "app/Guard.h"

#include <exception>

#include "base/Text.h"
#include "run/RunContext.h"

namespace vantorell {

std::string SafeExePath(const TProg& module) {
    return LeavesFolder(module.ExePath) ? std::string() : module.ExePath;
}

GuardAnswer CheckProgramClosed(RunContext& run) {
    const TProg& module = *run.CurrentModule;
    auto& fs = *run.sys.fs;
    for (;;) {
        const std::string exePath = SafeExePath(module);
        if (exePath.empty()) return GuardAnswer::Closed;
        const std::string file = module.ProgramDirectory + exePath;
        if (!fs.FileExists(file)) return GuardAnswer::Closed;  // a first installation

        if (auto attributes = fs.GetAttributes(file);
            attributes && (*attributes & platform::kAttrReadOnly))
            fs.SetAttributes(file, *attributes & ~platform::kAttrReadOnly);

        // Whether the file is busy is asked of the process table: opening it exclusively proves
        // nothing on every system, and copying a file onto itself can empty it.
        bool inUse = true;
        try {
            inUse = run.sys.processes->IsFileInUse(file);
        } catch (const std::exception&) {
        }
        if (!inUse) return GuardAnswer::Closed;

        if (!run.InteractiveMode) return GuardAnswer::InUse;
        const std::string text = "Proszę zamknąć program " + module.NazwaProgramu +
                                 " i kliknąć \"OK\" w celu dokonania aktualizacji";
        if (run.view->ShowMessage(text, MsgIcon::Information, MsgButtons::OkCancel) !=
            MsgResult::Ok)
            return GuardAnswer::GivenUp;
    }
}

bool KillProcess(RunContext& run, const std::string& procName) {
    try {
        return run.sys.processes->KillByName(procName);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vantorell
