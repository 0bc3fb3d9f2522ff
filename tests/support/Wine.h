// Running the Windows build under Wine from the Linux tests. The first use in a test process
// makes a Wine prefix of its own in a scratch folder (never ~/.wine; from the pristine prefix
// that scripts/wine-prefix keeps in the cache) and an X server of its own (Xvfb, on a free
// display) for Win32 windows; both end, and the folder goes, when the process ends. Programs
// run in the Polish locale, so their ANSI code page is 1250 as on a Polish Windows.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorell::test {

// The Windows build that scripts/build-windows makes (<source>/build/windows).
std::string WindowsBuildDir();
// The full path of a program of the Windows build ("Vantorell.exe", "wine-tool.exe"); throws
// std::runtime_error, saying how to make it, when the Windows build lacks it.
std::string WindowsProgram(const std::string& fileName);

// The Wine form of a Linux path: "/tmp/a b/c.txt" -> "Z:\tmp\a b\c.txt".
std::string WinePath(const std::string& linuxPath);

struct WineRun {
    int exitCode = -1;      // the program's exit code (its low 8 bits)
    bool timedOut = false;  // ended by the harness after the time-out
    std::string output;     // standard output and standard error, as they came
};

struct WineOptions {
    // Variables set for the program in addition to this process's own (a value of nothing
    // removes the variable).
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string workingDirectory;  // a Linux path; this process's own when empty
    int timeoutSeconds = 120;      // a safety net: the program is ended after it
};

class Wine {
public:
    // The process's Wine, made on first use; throws std::runtime_error when it cannot be made.
    static Wine& Instance();

    const std::string& Prefix() const { return prefix_; }    // WINEPREFIX (a Linux path)
    const std::string& Display() const { return display_; }  // DISPLAY of the Xvfb (":N")

    // Runs a Windows program (a Linux path to the .exe) with its arguments (as given: Windows
    // paths in them must already be in their Wine form) and waits for its end.
    WineRun Run(const std::string& program, const std::vector<std::string>& arguments,
                const WineOptions& options = {});

    // The variables a Windows program started by other means (in the background, through
    // kWineLoader) needs on top of this process's own, as Run sets them.
    std::vector<std::pair<std::string, std::optional<std::string>>> Variables() const;
    static constexpr const char* kWineLoader = "/usr/bin/wine";

    // Puts a test CA (PEM or DER file) into the prefix's machine root store, so that Windows
    // programs trust servers whose certificates it signed; throws std::runtime_error on failure.
    void AddRootCa(const std::string& certificateFile);

    // Ends every process of the prefix (its wineserver too; the next Run starts it again).
    void KillAll();

    Wine(const Wine&) = delete;
    Wine& operator=(const Wine&) = delete;
    ~Wine();

private:
    Wine();
    std::vector<std::string> Environment(const WineOptions& options) const;
    void StartServer();
    void Cleanup();

    std::string scratch_;
    std::string prefix_;
    std::string display_;
    int xvfbPid_ = -1;
};

}  // namespace vantorell::test
