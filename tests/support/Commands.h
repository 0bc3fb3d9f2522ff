// Small POSIX helpers of the tests that start programs and set times.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

namespace vantorell::test {

// Runs a command to its end, its output dropped; its exit status (-1 when it could not be
// started).
inline int RunCommand(const std::vector<std::string>& argv) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::tm LocalTm(std::time_t time) {
    std::tm tm{};
    ::localtime_r(&time, &tm);
    return tm;
}

}  // namespace vantorell::test
