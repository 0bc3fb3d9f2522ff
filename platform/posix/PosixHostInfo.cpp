/*
 * Answers host questions from libc: the machine name from gethostname, the login name from the
 * password database with USER as fallback, an IPv4 address through getaddrinfo, and wall-clock and
 * monotonic time. Every lookup returns an empty string rather than failing.
 */
#include "platform/posix/PosixHostInfo.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace vantorell::platform::posix {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back so the zeroed buffer stays terminated even when gethostname truncates
    // a long name without a terminator.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string LoginName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the size has no fixed limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string ResolveIPv4(const std::string& hostName) {
    if (hostName.empty()) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr) return {};
    // Owning the list frees it on every return path, including the early return from inside the
    // loop.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(raw, &::freeaddrinfo);
    for (const addrinfo* item = list.get(); item; item = item->ai_next) {
        if (item->ai_family != AF_INET || item->ai_addr == nullptr) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return text;
    }
    return {};
}

LocalTime PosixClock::Now() {
    time_t now = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar numbers.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::int64_t PosixClock::MonotonicMilliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole milliseconds: 5 s and 999999999 ns give 5999.
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace vantorell::platform::posix
