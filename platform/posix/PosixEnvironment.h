// Environment variables and the program's own location on Linux.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

// The Windows names the program asks for are mapped (letter case ignored):
//   "TEMP"         -> TEMP, else TMPDIR, else "/tmp" (never empty)
//   "WINDIR"       -> always empty: there is no Windows folder on Linux
//   "computername" -> the host name
//   "username"     -> the login name of the effective user (USER when it has no entry)
// Any other name is read from the environment as it is.
class PosixEnvironment : public IEnvironment {
public:
    // programFile replaces /proc/self/exe when not empty (tests).
    explicit PosixEnvironment(std::string programFile = {});

    std::string GetVariable(const std::string& name) override;
    std::string ProgramFile() override;
    std::string ProgramFolder() override;  // ends with "/"

private:
    std::string programFile_;
};

}  // namespace vantorell::platform::posix
