/*
 * Runs Windows programs under Wine for the tests. The singleton's constructor makes a scratch
 * folder, fills a prefix in it through scripts/wine-prefix, starts Xvfb and reads back its display
 * number, then starts a persistent wineserver. Run spawns the Wine loader with a merged
 * environment, collects the output and reaps the child until it ends or the deadline passes; on a
 * time-out it kills the process group and restarts the wineserver. Environment layers this
 * process's variables, then Variables(), then the run's own options, each later setting replacing
 * an earlier one. Cleanup undoes the constructor's steps, each guarded by its member, so it also
 * runs after a partly failed constructor.
 */
#include "tests/support/Wine.h"

#include "tests/support/BuildPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

// POSIX asks the program to declare environ itself; ThisEnvironment copies it.
extern char** environ;

namespace vantorell::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char kWineserver[] = "/usr/bin/wineserver";
const char kXvfb[] = "/usr/bin/Xvfb";

// pid and output stay -1 for what was not made; output is -1 whenever output is not captured.
struct Spawned {
    pid_t pid = -1;
    int output = -1;  // read end of standard output and standard error
};

// Starts argv[0] with the environment; standard output and standard error go to one pipe, or
// to /dev/null when captureOutput is false. extraFd stays open in the child as itself.
Spawned Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
              const std::string& workingDirectory, bool captureOutput, int extraFd = -1) {
    // The pointers point into the callers' strings, which outlive the posix_spawn call below, the
    // only place they are read.
    std::vector<char*> envp;
    for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of every child; the dup2 actions below make plain
    // copies on 1 and 2 in this child only.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null, so no child ever waits on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (extraFd >= 0) {
        // dup2 onto itself clears close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, extraFd, extraFd);
    }
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own lets Run's kill(-pid) reach the loader and everything it started, without
    // touching the test process.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // a group of its own
    posix_spawnattr_setpgroup(&attr, 0);

    Spawned child;
    const int rc = posix_spawn(&child.pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write end is closed so that reads see end of file once every child has closed
    // its copy.
    if (captureOutput) close(pipeFds[1]);
    if (rc != 0) {
        if (captureOutput) close(pipeFds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    child.output = pipeFds[0];
    return child;
}

// A normal exit gives its status; a signal gives 128 plus its number, e.g. SIGKILL (9) gives 137;
// anything else gives -1.
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Runs a Linux helper to its end; its exit code.
int RunHelper(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    const Spawned child = Spawn(argv, environment, {}, false);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitCode(status);
}

std::vector<std::string> ThisEnvironment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    return variables;
}

void SetVariable(std::vector<std::string>& variables, const std::string& name,
                 const std::optional<std::string>& value) {
    // Matching on "name=" keeps a longer name apart: setting PATH leaves PATHEXT=... in place.
    std::erase_if(variables, [&](const std::string& variable) {
        return variable.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (value) variables.push_back(name + "=" + *value);
}

}  // namespace

std::string WindowsBuildDir() {
    return kWindowsBuildDir;
}

std::string WindowsProgram(const std::string& fileName) {
    const fs::path program = fs::path(WindowsBuildDir()) / fileName;
    if (!fs::is_regular_file(program))
        throw std::runtime_error("the Windows build lacks " + program.string() +
                                 ": run scripts/build-windows first");
    return program.string();
}

std::string WinePath(const std::string& linuxPath) {
    // absolute and lexically_normal fold the path first: "/tmp/x/../y.txt" becomes "Z:\tmp\y.txt".
    std::string path = fs::absolute(linuxPath).lexically_normal().string();
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

Wine& Wine::Instance() {
    // Made on the first call and destroyed at process exit, whose destructor runs Cleanup.
    static Wine wine;
    return wine;
}

Wine::Wine() {
    // mkdtemp replaces the six X's in place, so pattern then names the made folder.
    std::string pattern = (fs::temp_directory_path() / "vantorell-wine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    scratch_ = pattern;
    prefix_ = scratch_ + "/prefix";

    const std::string script = std::string(kSourceDir) + "/scripts/wine-prefix";
    // prefix_ is cleared on failure so Cleanup does not run wineserver against a prefix that never
    // came to be.
    if (RunHelper({script, prefix_}, ThisEnvironment()) != 0) {
        prefix_.clear();
        Cleanup();
        throw std::runtime_error("scripts/wine-prefix could not make a Wine prefix");
    }

    // Xvfb picks a free display itself and writes its number to the pipe.
    int displayPipe[2];
    if (pipe2(displayPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // -displayfd gets the write end by number; passing it as extraFd keeps it open in Xvfb despite
    // close-on-exec.
    const Spawned xvfb = Spawn({kXvfb, "-displayfd", std::to_string(displayPipe[1]), "-nolisten",
                                "tcp", "-screen", "0", "1024x768x24"},
                               ThisEnvironment(), {}, false, displayPipe[1]);
    // With the parent's copy closed, the read loop ends when Xvfb closes its end or dies.
    close(displayPipe[1]);
    xvfbPid_ = xvfb.pid;
    std::string number;
    pollfd poller{displayPipe[0], POLLIN, 0};
    // One byte at a time up to the newline; each wait is at most 20 s, and a time-out, end of file
    // or error stops the loop.
    for (char c = 0; poll(&poller, 1, 20000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n';)
        number += c;
    close(displayPipe[0]);
    if (number.empty()) {
        Cleanup();
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
    // StartServer comes last because Environment reads display_.
    StartServer();
}

Wine::~Wine() {
    Cleanup();
}

std::vector<std::pair<std::string, std::optional<std::string>>> Wine::Variables() const {
    // The locale that scripts/wine-prefix compiled into the prefix: Wine takes the code page
    // from it, and keeps Unix file names in UTF-8 only because it exists.
    return {{"WINEPREFIX", prefix_},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="},
            {"DISPLAY", display_},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"LOCPATH", prefix_ + "/unix-locale"},
            {"LC_ALL", "pl_PL.UTF-8"}};
}

std::vector<std::string> Wine::Environment(const WineOptions& options) const {
    std::vector<std::string> variables = ThisEnvironment();
    for (const auto& [name, value] : Variables()) SetVariable(variables, name, value);
    for (const auto& [name, value] : options.environment) SetVariable(variables, name, value);
    return variables;
}

WineRun Wine::Run(const std::string& program, const std::vector<std::string>& arguments,
                  const WineOptions& options) {
    // argv is the loader, then the program, then its arguments: wine C:\...\a.exe arg1.
    std::vector<std::string> argv{kWineLoader, program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Spawned child = Spawn(argv, Environment(options), options.workingDirectory, true);

    WineRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.timeoutSeconds * 1s;
    // The run ends with the process (helpers that wine starts may keep the pipe open longer).
    int status = 0;
    bool ended = false;
    // The first poll waits waitMs for data; later polls wait 0, so it empties what is ready
    // without blocking again. End of file or a read error stops it.
    auto drain = [&](int waitMs) {
        pollfd poller{child.output, POLLIN, 0};
        while (poll(&poller, 1, waitMs) > 0) {
            char buffer[4096];
            const ssize_t n = read(child.output, buffer, sizeof buffer);
            if (n <= 0) return;
            run.output.append(buffer, static_cast<std::size_t>(n));
            waitMs = 0;
        }
    };
    while (!ended) {
        if (std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            break;
        }
        // drain(50) also serves as the pause between the non-blocking waitpid checks.
        drain(50);
        const pid_t reaped = waitpid(child.pid, &status, WNOHANG);
        // A waitpid failure other than EINTR also ends the loop, so it cannot spin until the
        // deadline.
        ended = reaped == child.pid || (reaped < 0 && errno != EINTR);
    }
    if (ended) {
        // Picks up output written just before the exit.
        drain(0);
        run.exitCode = ExitCode(status);
    } else {
        // The negative pid sends SIGKILL to the whole process group made by Spawn.
        kill(-child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        KillAll();  // the Windows side of the program lives on in the wineserver
    }
    close(child.output);
    return run;
}

void Wine::AddRootCa(const std::string& certificateFile) {
    const WineRun run =
        Run(WindowsProgram("wine-tool.exe"), {"add-root-ca", WinePath(certificateFile)});
    if (run.exitCode != 0)
        throw std::runtime_error("wine-tool add-root-ca failed (" + std::to_string(run.exitCode) +
                                 "): " + run.output);
}

void Wine::KillAll() {
    // --wait blocks until the server has gone, so StartServer does not meet the old one.
    RunHelper({kWineserver, "--kill"}, Environment({}));
    RunHelper({kWineserver, "--wait"}, Environment({}));
    StartServer();
}

void Wine::StartServer() {
    // A wineserver that stays for the whole test process spares every run its start, and keeps
    // it from holding a run's output pipe open.
    RunHelper({kWineserver, "--persistent"}, Environment({}));
}

void Wine::Cleanup() {
    if (!prefix_.empty()) {
        RunHelper({kWineserver, "--kill"}, Environment({}));
        RunHelper({kWineserver, "--wait"}, Environment({}));
    }
    if (xvfbPid_ > 0) {
        // SIGTERM, then a blocking wait, so no Xvfb outlives the test process.
        kill(xvfbPid_, SIGTERM);
        waitpid(xvfbPid_, nullptr, 0);
        xvfbPid_ = -1;
    }
    if (!scratch_.empty()) {
        std::error_code ignored;
        // The error_code form keeps the destructor, which calls Cleanup, from throwing.
        fs::remove_all(scratch_, ignored);
        scratch_.clear();
    }
}

}  // namespace vantorell::test
