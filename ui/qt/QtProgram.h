// The program with its windows: the Qt application, the splash window while the run starts,
// and the wizard. The program file carries this part as a module of its own and loads it only
// when windows are needed, so that a run without a screen never loads Qt.
#pragma once

namespace vantorell {
struct RunContext;
namespace platform {
class IJobStore;
}
}  // namespace vantorell

namespace vantorell::qt {

struct WindowsStart {
    int argc = 0;
    char** argv = nullptr;
    // Everything set but the view, the dialogs and the scheduler, which come from here.
    RunContext* run = nullptr;
    platform::IJobStore* jobs = nullptr;
    // The start already ran without windows and asks for the wizard.
    bool started = false;
    // Status lines also go to standard error (a terminal).
    bool echoToTerminal = false;
    // The version as the windows show it.
    const char* version = "";
};

// Runs the program (or, once started, its wizard) with windows; returns the exit code.
int RunWithWindows(const WindowsStart& start);

}  // namespace vantorell::qt

// The module's entry, found by name once the program has loaded it.
extern "C" int vantorell_run_with_windows(const vantorell::qt::WindowsStart* start);
