// Processes seen through /proc.
#pragma once

#include "platform/Platform.h"

namespace vantorell::platform::posix {

// The calling process itself is never matched. Processes of other users that /proc does not
// show in full are judged on what it does show.
class ProcProcesses : public IProcesses {
public:
    // Matches the base name of the process's program file (a " (deleted)" mark dropped, the
    // short command name only when the program file cannot be read), ASCII letter case
    // ignored, and ends each match with SIGKILL.
    bool KillByName(const std::string& name) override;
    // Compares device and inode with the running program file, every mapped file and every
    // open descriptor of each process.
    bool IsFileInUse(const std::string& path) override;
    // Runs "/bin/sh <path>" in a new session, its standard streams on /dev/null, as a
    // grandchild that init adopts; false when the file cannot be read or the start fails.
    bool StartCommandFile(const std::string& path) override;
};

}  // namespace vantorell::platform::posix
