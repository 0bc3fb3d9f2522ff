// The computer's and the user's names, the computer's address, and the local clock.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

std::string HostName();   // gethostname; empty on failure
std::string LoginName();  // the effective user's name, else USER, else empty
// The first IPv4 address the name resolves to, dotted; empty when it does not resolve.
std::string ResolveIPv4(const std::string& hostName);

class PosixHostInfo : public IHostInfo {
public:
    std::string ComputerName() override { return HostName(); }
    std::string UserName() override { return LoginName(); }
    std::string IPv4Address() override { return ResolveIPv4(HostName()); }
};

class PosixClock : public IClock {
public:
    LocalTime Now() override;
    std::int64_t MonotonicMilliseconds() override;
};

}  // namespace vantorell::platform::posix
