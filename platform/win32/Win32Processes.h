// Processes on Windows: the Tool Help snapshot, TerminateProcess, the in-use test of the guard
// and the hand-over through the shell.
#pragma once

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

class Win32Processes : public IProcesses {
public:
    // Walks a process snapshot and compares each executable name with name, both upper-cased
    // with the user's locale rules; ends each match (never this process) with exit code 0.
    bool KillByName(const std::string& name) override;
    // Free when the file opens for writing with no sharing, or when the system's copy of the
    // file onto itself succeeds. That copy never empties the file: the system opens the source
    // first, without letting anyone write, so the destination (the same file) cannot be opened
    // for writing, let alone truncated.
    bool IsFileInUse(const std::string& path) override;
    // ShellExecuteW with the verb "open", no parameters, no working folder, hidden window.
    bool StartCommandFile(const std::string& path) override;
};

}  // namespace vantorell::platform::win32
