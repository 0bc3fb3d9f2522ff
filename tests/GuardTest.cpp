/*
 * Tests CheckProgramClosed and KillProcess against the real POSIX file system and /proc process
 * list. Child processes make the program file busy by holding it open on a descriptor. HookedView
 * records every message box and answers from a queue, so a test can change state between a
 * question and its answer. The fixture gives the run one selected module, whose Windows-style
 * ExePath is relative to its ProgramDirectory, and writes the program file that the tests then
 * make read-only or hold open.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/Guard.h"
#include "base/Text.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/ProcProcesses.h"
#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace vantorell {
namespace {

using namespace std::chrono_literals;

// A child process, ended and reaped when the test is done with it.
class Child {
public:
    // argv[0] is used as a path, since posix_spawn does not search PATH. On failure pid_ stays -1,
    // which leaves the destructor nothing to do.
    explicit Child(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    // Ended(0ms) still polls once, because its loop runs before checking the deadline; only a
    // child not yet reaped is killed and then waited for.
    ~Child() {
        if (pid_ > 0 && !Ended(0ms)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // Reaps the child if it ends within the time.
    bool Ended(std::chrono::milliseconds within) {
        if (reaped_) return true;
        auto deadline = std::chrono::steady_clock::now() + within;
        do {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return reaped_ = true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    // Waiting up to 5 s to reap means the process has gone from /proc, with its descriptors
    // closed, before the caller goes on.
    void End() {
        ::kill(pid_, SIGKILL);
        Ended(5s);
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Polls up to 500 times, 10 ms apart, so it gives up after about 5 s.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// True when the process holds path open on one of its descriptors.
bool HoldsOpen(pid_t pid, const std::string& path) {
    // canonical resolves symlinks so the path compares equal to the targets of the /proc fd links.
    // Error codes keep a process that ends mid-scan from throwing.
    std::error_code ec;
    auto want = std::filesystem::canonical(path, ec);
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == want) return true;
    return false;
}

// A shell that opens the file on descriptor 3 and keeps it while it sleeps.
std::unique_ptr<Child> HoldOpen(const std::string& path) {
    // "sh" becomes $0 and path becomes $1. The second exec replaces the shell with sleep under the
    // same pid, keeping descriptor 3 open, and the wait returns only once /proc shows it.
    auto child = std::make_unique<Child>(
        std::vector<std::string>{"/bin/sh", "-c", "exec 3<\"$1\"; exec sleep 30", "sh", path});
    EXPECT_TRUE(WaitFor([&] { return HoldsOpen(child->Pid(), path); }));
    return child;
}

// Runs a hook when a message box appears, before answering it.
class HookedView : public test::FakeView {
public:
    std::function<void()> onMessage;
    // The hook runs before the base class answers, so the test sees the state as it is after the
    // box appears but before the click.
    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override {
        if (onMessage) onMessage();
        return FakeView::ShowMessage(text, icon, buttons);
    }
};

class GuardTest : public ::testing::Test {
protected:
    GuardTest() {
        run.sys.fs = &fs;
        run.sys.processes = &processes;
        run.view = &view;
        auto& m = run.Modules.Add("Lumidor", std::make_unique<TProg>());
        m.ProgramDirectory = prog;
        m.ExePath = "bin\\Lumidor.exe";
        m.NazwaProgramu = "Lumidor Biuro";
        run.SelectModule(0);
        test::WriteFile(program, "MZ program");
    }

    test::ScratchFolder root;
    // The trailing slash lets prog + "bin/Lumidor.exe" form the path the module's ExePath names.
    const std::string prog = root / "prog/";
    const std::string program = prog + "bin/Lumidor.exe";
    const std::string question =
        "Proszę zamknąć program Lumidor Biuro i kliknąć \"OK\" w celu dokonania aktualizacji";
    platform::posix::PosixFileSystem fs;
    platform::posix::ProcProcesses processes;
    HookedView view;
    RunContext run;
};

TEST_F(GuardTest, PassesWithoutAUsableProgramFile) {
    // None of these names is looked at: those that reach the busy, read-only file outside
    // the module's folder are refused, the others name nothing.
    test::WriteFile(root / "other.exe", "MZ");
    // Read-only and held open, the file would count as busy or be made writable if the guard ever
    // looked at it; the final checks show it did neither.
    test::MakeReadOnly(root / "other.exe");
    auto holder = HoldOpen(root / "other.exe");
    for (const std::string& exePath :
         {std::string(), std::string("bin\\Missing.exe"), std::string("..\\other.exe"),
          std::string("bin\\..\\..\\other.exe"), root / "other.exe", std::string("c:other.exe")}) {
        SCOPED_TRACE(exePath);
        run.CurrentModule->ExePath = exePath;
        EXPECT_EQ(CheckProgramClosed(run), GuardAnswer::Closed);
    }
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(test::IsWritable(root / "other.exe"));
}

TEST_F(GuardTest, AnIdleReadOnlyProgramBecomesWritableAndPasses) {
    test::MakeReadOnly(program);
    EXPECT_EQ(CheckProgramClosed(run), GuardAnswer::Closed);
    EXPECT_TRUE(test::IsWritable(program));
    EXPECT_EQ(test::ReadFile(program), "MZ program");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(GuardTest, ABusyProgramUnattendedFailsSilently) {
    auto holder = HoldOpen(program);
    run.InteractiveMode = false;
    EXPECT_EQ(CheckProgramClosed(run), GuardAnswer::InUse);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(test::ReadFile(program), "MZ program");  // never copied onto itself
}

TEST_F(GuardTest, ABusyProgramInteractiveAsksUntilCancel) {
    auto holder = HoldOpen(program);
    // The first OK re-checks while the file is still held, so a second box appears; Cancel ends
    // with GivenUp.
    view.answers = {MsgResult::Ok, MsgResult::Cancel};
    // The user gave up: the wizard's closing page then says "Aktualizacja zakończona z błędami!".
    EXPECT_EQ(CheckProgramClosed(run), GuardAnswer::GivenUp);
    ASSERT_EQ(view.messages.size(), 2u);
    for (const auto& box : view.messages) {
        EXPECT_EQ(box.text, question);
        EXPECT_EQ(box.icon, MsgIcon::Information);
        EXPECT_EQ(box.buttons, MsgButtons::OkCancel);
    }
}

TEST_F(GuardTest, ABusyProgramInteractivePassesOnceClosed) {
    auto holder = HoldOpen(program);
    view.answers = {MsgResult::Ok};
    // End reaps the holder before the box returns OK, so the re-check finds the file free after
    // exactly one question.
    view.onMessage = [&] { holder->End(); };  // the user closes the program, then clicks OK
    EXPECT_EQ(CheckProgramClosed(run), GuardAnswer::Closed);
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{question});
}

TEST_F(GuardTest, KillProcessEndsEveryProcessOfTheNameInAnyLetterCase) {
    // Short enough for the kernel's 15-character process name as well.
    const std::string name = "KP" + std::to_string(::getpid()) + ".exe";
    const std::string binary = root / name;
    // A copy under that name makes both processes run as name.
    std::filesystem::copy_file("/bin/sleep", binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    Child first({binary, "30"}), second({binary, "30"});
    for (Child* c : {&first, &second})
        ASSERT_TRUE(WaitFor([&] {
            std::error_code ec;
            return std::filesystem::read_symlink("/proc/" + std::to_string(c->Pid()) + "/exe",
                                                 ec) == binary;
        }));

    // The lower-cased name still finds both processes. The second call returns false because none
    // of that name remain.
    EXPECT_TRUE(KillProcess(run, LowerCase(name)));
    EXPECT_TRUE(first.Ended(5s));
    EXPECT_TRUE(second.Ended(5s));
    EXPECT_FALSE(KillProcess(run, name));
}

}  // namespace
}  // namespace vantorell
