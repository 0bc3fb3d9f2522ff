// The environment, the program's own file, host facts and the clock on Windows.
#pragma once

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

class Win32Environment : public IEnvironment {
public:
    // The variable as the system keeps it (names without regard to letter case: "TEMP",
    // "WINDIR", "computername", "username").
    std::string GetVariable(const std::string& name) override;
    std::string ProgramFile() override;    // GetModuleFileNameW of the program
    std::string ProgramFolder() override;  // its folder, ending with "\"
};

class Win32HostInfo : public IHostInfo {
public:
    std::string ComputerName() override;  // the variable "computername"
    std::string UserName() override;      // the variable "username"
    // The first IPv4 address of the computer's own host name, through Windows Sockets.
    std::string IPv4Address() override;
};

class Win32Clock : public IClock {
public:
    LocalTime Now() override;
    // Milliseconds since the system started; steady whatever the local clock does.
    std::int64_t MonotonicMilliseconds() override;
};

}  // namespace vantorell::platform::win32
