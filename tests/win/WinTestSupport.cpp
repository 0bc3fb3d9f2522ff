/*
 * Starts a test's helper program with its standard output sent into a pipe that the test reads
 * line by line, and finds the folder of the running test program. The constructor creates the pipe
 * and the child and keeps their handles; ReadLine, WaitForEnd, ExitCode and End all work on those
 * handles, and the destructor ends a child that still runs before it closes them.
 */
#include "tests/win/WinTestSupport.h"

#include <stdexcept>

namespace vantorell::test {

std::wstring TestProgramFolder() {
    std::wstring file(32768, L'\0');
    file.resize(GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size())));
    // Keeps the path up to and including the last backslash; with no backslash, npos + 1 wraps to
    // 0 and the result is empty.
    return file.substr(0, file.find_last_of(L'\\') + 1);
}

StartedProgram::StartedProgram(const std::wstring& program,
                               const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = L"\"" + program + L"\"";
    for (const auto& argument : arguments) commandLine += L" \"" + argument + L"\"";

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&output_, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe");
    // Only the write end should pass to the child, so the read end is made non-inheritable.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process_);
    // The parent's copy of the write end is closed so that ReadFile sees the end of the output
    // once the child exits; otherwise ReadLine would block forever.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(output_);
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
    }
}

StartedProgram::~StartedProgram() {
    End();
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(output_);
}

std::string StartedProgram::ReadLine() {
    std::string line;
    char c = 0;
    DWORD read = 0;
    // Reads one byte at a time until '\n', the end of the output or a failed read, and drops '\r':
    // "ready\r\n" gives "ready".
    while (ReadFile(output_, &c, 1, &read, nullptr) && read == 1 && c != '\n')
        if (c != '\r') line += c;
    return line;
}

bool StartedProgram::WaitForEnd(DWORD milliseconds) {
    return WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

DWORD StartedProgram::ExitCode() const {
    // Stays STILL_ACTIVE while the child runs or when the query fails.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

void StartedProgram::End() {
    if (!WaitForEnd(0)) {
        TerminateProcess(process_.hProcess, 1);
        WaitForEnd(INFINITE);
    }
}

}  // namespace vantorell::test
