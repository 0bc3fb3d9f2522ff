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
    // cmd.exe reads a command file in the console's code page, the OEM one (852 on a Polish
    // system), not in the ANSI one: the line goes in the OEM code page. A path that the OEM code
    // page cannot hold is given by its short (8.3) name; failing that, the line goes in UTF-8
    // after a switch of the console's code page. "%" is doubled, since cmd would expand it even
    // between quotes. The line ends with CR LF.
    std::string CommandFileText(const std::string& program, const std::string& words) override;
};

}  // namespace vantorell::platform::win32
