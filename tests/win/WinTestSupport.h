// Small helpers of the Windows tests: programs started and ended, the tools beside the tests.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/WinApi.h"

namespace vantorell::test {

// The folder of the running test program, ending with "\" (the tools are built beside it).
std::wstring TestProgramFolder();

// A program started with its arguments; its standard output comes through a pipe. The
// destructor ends it if it still runs.
class StartedProgram {
public:
    StartedProgram(const std::wstring& program, const std::vector<std::wstring>& arguments);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // The next line of its output (without the line end); empty when the output ended first.
    std::string ReadLine();
    // Waits (at most the given milliseconds) for its end; true when it ended.
    bool WaitForEnd(DWORD milliseconds);
    DWORD ExitCode() const;
    void End();

private:
    PROCESS_INFORMATION process_{};
    HANDLE output_ = nullptr;
};

}  // namespace vantorell::test
