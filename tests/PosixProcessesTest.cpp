#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/posix/ProcProcesses.h"
#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace vantorell::platform::posix {
namespace {

using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Children started by a test; whatever is still running at the end is ended and reaped.
class ProcProcessesTest : public ::testing::Test {
protected:
    ~ProcProcessesTest() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t Start(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns once the program has been executed.
        EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        children_.push_back(pid);
        return pid;
    }

    // Waits for the child's end; the signal that ended it, or 0.
    int Reap(pid_t pid) {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        std::erase(children_, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    std::string CopyOfSleep(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file("/bin/sleep", path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    ScratchFolder dir_;
    ProcProcesses processes_;

private:
    std::vector<pid_t> children_;
};

TEST_F(ProcProcessesTest, KillByNameEndsEveryMatchWhateverTheLetterCase) {
    // A name of our own, so that parallel test runs of the real program are never hit.
    const std::string id = std::to_string(::getpid());
    const std::string name = "Vantorell" + id + ".exe";
    const pid_t first = Start({CopyOfSleep(dir_ / ("a/" + name)), "30"});
    const pid_t second = Start({CopyOfSleep(dir_ / ("b/" + name)), "30"});
    // A replaced program file still counts under its name ("... (deleted)" in /proc).
    std::filesystem::remove(dir_ / ("b/" + name));

    EXPECT_TRUE(processes_.KillByName("vantorell" + id + ".EXE"));
    EXPECT_EQ(Reap(first), SIGKILL);
    EXPECT_EQ(Reap(second), SIGKILL);
    EXPECT_FALSE(processes_.KillByName(name)) << "no process left to end";
}

TEST_F(ProcProcessesTest, KillByNameLeavesOtherNamesAlone) {
    const std::string name = "Vantorell" + std::to_string(::getpid()) + ".exe";
    const pid_t other = Start({CopyOfSleep(dir_ / name), "30"});
    EXPECT_FALSE(processes_.KillByName(name.substr(0, name.size() - 4)));
    EXPECT_FALSE(processes_.KillByName(name.substr(1)));
    EXPECT_EQ(::kill(other, 0), 0) << "still running";
}

TEST_F(ProcProcessesTest, FileIsInUseWhileAProcessRunsMapsOrHoldsIt) {
    const std::string program = CopyOfSleep(dir_ / "Lumidor.exe");
    const std::string loader = "/lib64/ld-linux-x86-64.so.2";
    struct Case {
        const char* how;
        std::vector<std::string> args;
    };
    std::vector<Case> cases = {
        {"runs it", {program, "30"}},
        {"holds it open", {"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 30", program}},
    };
    // Started through the loader, the program file is only mapped, neither run nor open.
    if (std::filesystem::exists(loader)) cases.push_back({"maps it", {loader, program, "30"}});

    EXPECT_FALSE(processes_.IsFileInUse(program));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const pid_t pid = Start(c.args);
        EXPECT_TRUE(WaitUntil([&] { return processes_.IsFileInUse(program); }));
        std::string windowsStyle = program;
        std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
        EXPECT_TRUE(processes_.IsFileInUse(windowsStyle));
        ::kill(pid, SIGKILL);
        Reap(pid);
        EXPECT_FALSE(processes_.IsFileInUse(program));
    }
    EXPECT_FALSE(processes_.IsFileInUse(dir_ / "missing.exe"));
}

TEST_F(ProcProcessesTest, StartCommandFileRunsItDetached) {
    // A blank and a quote in the path: the path reaches the shell as one argument.
    const std::string folder = dir_ / "temp kbx'";
    const std::string marker = folder + "/marker";
    const std::string script = folder + "/Vantorell.cmd";
    WriteFile(script,
              "cd \"$(dirname \"$0\")\"\n"
              "{ cat /proc/$$/stat; readlink /proc/$$/fd/0; } > tmp && mv tmp marker\n");

    ASSERT_TRUE(processes_.StartCommandFile(script));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the starter is already reaped";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }));

    std::istringstream lines(ReadFile(marker));
    std::string stat, devNull;
    std::getline(lines, stat);
    std::getline(lines, devNull);
    // Fields after the command name: state, parent, process group, session.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    EXPECT_NE(parent, ::getpid()) << "not our child";
    EXPECT_NE(session, ::getsid(0)) << "a session of its own";
    EXPECT_EQ(devNull, "/dev/null");

    EXPECT_FALSE(processes_.StartCommandFile(folder + "/missing.cmd"));
}

}  // namespace
}  // namespace vantorell::platform::posix
