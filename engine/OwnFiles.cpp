/*
 * Decides whether a module's entry is one of the updater's own files by matching its bare name
 * against the running program's name and a fixed list, and only then asking the file system
 * whether its folder is the program's folder.
 */
#include "engine/OwnFiles.h"

#include <algorithm>
#include <array>

#include "base/Paths.h"
#include "base/Text.h"
#include "engine/RunJournal.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// The run's lock file is named in app/RunLock.h, above this folder.
constexpr std::array<const char*, 9> kOwnNames = {
    "Vantorell.exe",     "_Vantorell.exe",     "Vantorell.ini",  "Vantorell.log",  "Vantorell.cmd",
    "Vantorell.exe.sig", "_Vantorell.exe.sig", "Vantorell.lock", kJournalFileName,
};

// Both "\" and "/" count, so either spelling splits the same way; npos when there is no separator.
std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

}  // namespace

bool IsOwnFile(RunContext& run, const std::string& folder, const std::string& name) {
    // Without an environment the program's folder is unknown, so no file counts as own.
    if (!run.sys.env) return false;
    const std::string path = folder + name;
    const std::size_t sep = LastSeparator(path);
    const std::string bareName = sep == std::string::npos ? path : path.substr(sep + 1);
    const std::string programFile = run.sys.env->ProgramFile();
    const std::size_t programSep = LastSeparator(programFile);
    const std::string runningName =
        programSep == std::string::npos ? programFile : programFile.substr(programSep + 1);
    // The running program's name is checked as well, so a renamed program file is covered.
    const bool ownName = SameText(bareName, runningName) ||
                         std::any_of(kOwnNames.begin(), kOwnNames.end(),
                                     [&](const char* own) { return SameText(bareName, own); });
    if (!ownName) return false;
    // The parent keeps its trailing separator: folder "bin\" with name "Vantorell.ini" gives
    // parent "bin\" and bare name "Vantorell.ini".
    const std::string parent = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
    return run.sys.fs->SameFolder(parent, run.sys.env->ProgramFolder());
}

std::string OwnFileSkippedLine(const std::string& name) {
    return "Ostrzeżenie: Plik " + name + " należy do programu Vantorell i został pominięty!";
}

}  // namespace vantorell
