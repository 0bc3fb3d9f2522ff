// Processes under Windows: the guard's in-use test against real processes, KillByName through
// the Tool Help snapshot, the hand-over's start through the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32Processes.h"
#include "tests/win/TempFolder.h"
#include "tests/win/WinTestSupport.h"

namespace vantorell::platform::win32 {
namespace {

using test::ReadFile;
using test::StartedProgram;
using test::TempFolder;
using test::TestProgramFolder;
using test::WriteFile;

// The helper tool from the test program's folder; each test waits for its "ready" line before
// checking anything.
const std::wstring kHoldFile = TestProgramFolder() + L"hold-file.exe";

// A copy of the hold-file tool under another name, as a module's own program file.
std::string CopyOfTool(const TempFolder& folder, const std::string& name) {
    // Throws on failure rather than returning a name, so a copy that could not be made stops the
    // test.
    const std::string copy = folder / name;
    // FALSE lets CopyFileW overwrite a file already at the target.
    if (!CopyFileW(kHoldFile.c_str(), WidePath(copy).c_str(), FALSE))
        throw std::runtime_error("cannot copy hold-file.exe");
    return copy;
}

TEST(Win32ProcessesTest, GuardSeesTheFileInUseWhileAProcessHoldsOrRunsIt) {
    TempFolder folder("vantorell-guard");
    const std::string module = folder / "modul.dll";
    WriteFile(module, "module bytes");
    const std::string program = CopyOfTool(folder, "Kadry.exe");
    const std::string programBytes = ReadFile(program);
    Win32Processes processes;
    // Before any holder starts, neither file may count as in use.
    ASSERT_FALSE(processes.IsFileInUse(module));
    ASSERT_FALSE(processes.IsFileInUse(program));

    struct Case {
        const char* what;
        std::string file;
        std::wstring holder;
        std::vector<std::wstring> arguments;
    };
    // In the first case the tool holds the module open, given as its argument. In the second, the
    // copied program is itself running.
    const Case cases[] = {
        {"a module file held open", module, kHoldFile, {WidePath(module)}},
        {"a running program file", program, WidePath(program), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = ReadFile(c.file);
        {
            StartedProgram holder(c.holder, c.arguments);
            ASSERT_EQ(holder.ReadLine(), "ready");
            EXPECT_TRUE(processes.IsFileInUse(c.file));
            EXPECT_TRUE(processes.IsFileInUse(c.file));  // asking twice changes nothing
            // IsFileInUse must not change the file; this is checked while the holder still runs.
            EXPECT_EQ(ReadFile(c.file), before) << "the test must never empty the file";
        }
        EXPECT_FALSE(processes.IsFileInUse(c.file));
        EXPECT_EQ(ReadFile(c.file), before);
    }
    // The running-program case must not have altered the program file either.
    EXPECT_EQ(ReadFile(program), programBytes);
}

TEST(Win32ProcessesTest, KillByNameEndsEveryMatchInAnyLetterCase) {
    TempFolder folder("vantorell-kill");
    // A random number in the name keeps processes from other runs from matching.
    const std::string name = "VantorellKill" + std::to_string(std::random_device()()) + ".exe";
    const std::string program = CopyOfTool(folder, name);
    StartedProgram first(WidePath(program), {});
    StartedProgram second(WidePath(program), {});
    ASSERT_EQ(first.ReadLine(), "ready");
    ASSERT_EQ(second.ReadLine(), "ready");

    Win32Processes processes;
    std::string lower = name;
    // Asking with the name in lower case checks that matching ignores letter case; both copies
    // must end.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(processes.KillByName(lower));
    // Waits up to 30000 for each copy to end; a copy still running fails the test.
    ASSERT_TRUE(first.WaitForEnd(30000));
    ASSERT_TRUE(second.WaitForEnd(30000));
    EXPECT_EQ(first.ExitCode(), 0u);
    EXPECT_EQ(second.ExitCode(), 0u);

    // Once both have ended, nothing matches, and the call reports false.
    EXPECT_FALSE(processes.KillByName(name)) << "no process of that name is left";
}

TEST(Win32ProcessesTest, KillByNameNeverEndsTheCallingProcess) {
    // 32768 wide characters covers the longest extended-length path. The string is then cut to the
    // length GetModuleFileNameW returns.
    std::wstring file(32768, L'\0');
    file.resize(GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size())));
    const std::string ownName = Utf8(file.substr(file.find_last_of(L'\\') + 1));
    // The only process checked by this name is the test itself, and it must never be ended; the
    // result is false.
    EXPECT_FALSE(Win32Processes().KillByName(ownName));
}

TEST(Win32ProcessesTest, StartCommandFileRunsItThroughTheShell) {
    TempFolder folder("vantorell-cmd");
    const std::string marker = folder / "started.txt";
    const std::string command = folder / "Vantorell.cmd";
    // The command file writes "started" into marker, so its output proves the shell ran it.
    WriteFile(command, "@echo started> \"" + Utf8(WidePath(marker)) + "\"\r\n");

    Win32Processes processes;
    ASSERT_TRUE(processes.StartCommandFile(command));
    // The command runs on its own; wait (bounded) for its trace.
    for (int i = 0; i < 600 && !std::filesystem::exists(std::filesystem::u8path(marker)); ++i)
        Sleep(50);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(marker)));

    // A missing command file gives false.
    EXPECT_FALSE(processes.StartCommandFile(folder / "missing.cmd"));
}

// cmd.exe reads the command file in the console's code page: a program in a folder with Polish
// letters, blanks and "%" is started, whatever the system's code pages are.
TEST(Win32ProcessesTest, ACommandFileStartsAProgramInAPolishLetterFolder) {
    TempFolder folder("vantorell-cmd");
    const std::filesystem::path polish =
        std::filesystem::u8path(folder / "Aktualizacje Księgowość 100%");
    std::filesystem::create_directories(polish);
    // The copy of the tool sits in a folder whose name has Polish letters, blanks and '%', all of
    // which the command text has to carry through cmd.exe.
    const std::filesystem::path copy = polish / L"_Vantorell.exe";
    std::filesystem::copy_file(kHoldFile, copy);
    const std::string held = folder / "held.txt";
    WriteFile(held, "x");
    const std::string command = folder / "Vantorell.cmd";

    Win32Processes processes;
    // CommandFileText builds the text that starts copy with the quoted argument. The test checks
    // only that it ends in CRLF and that cmd.exe runs it.
    const std::string text =
        processes.CommandFileText(Utf8(copy.wstring()), "\"" + Utf8(WidePath(held)) + "\"");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    WriteFile(command, text);
    ASSERT_TRUE(processes.StartCommandFile(command));
    // The copy holds the file until it is ended: ending it proves that it was started.
    bool started = false;
    // Up to 600 tries 50 ms apart, about 30 seconds, until KillByName finds and ends the started
    // copy.
    for (int i = 0; i < 600 && !started; ++i) {
        started = processes.KillByName("_Vantorell.exe");
        if (!started) Sleep(50);
    }
    EXPECT_TRUE(started) << "cmd.exe read: " << text;
}

}  // namespace
}  // namespace vantorell::platform::win32
