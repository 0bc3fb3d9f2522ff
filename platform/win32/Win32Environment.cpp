/*
 * Reads environment variables, the running program's path and folder, host facts and the clocks
 * through Win32 calls. The host accessors build a Win32Environment on the spot and read variables
 * through it. IPv4Address starts and stops Windows Sockets within the one call.
 */
#include "platform/win32/Win32Environment.h"

#include <memory>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {

std::string Win32Environment::GetVariable(const std::string& name) {
    const std::wstring wideName = Wide(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        const DWORD size = GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                                   static_cast<DWORD>(buffer.size()));
        // A return of 0 means the variable is missing or empty; both cases give an empty string.
        if (size == 0) return {};
        if (size < buffer.size()) return Utf8(std::wstring(buffer.data(), size));
        // A size that is not below the buffer size is the length needed, counting the terminator.
        // The loop retries because the value may change between the two calls.
        buffer.resize(size);
    }
}

std::string Win32Environment::ProgramFile() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0) return {};
        // A cut-off path returns exactly buffer.size(), so only a smaller count is the whole path.
        // The buffer doubles from MAX_PATH: 260, 520, 1040.
        if (size < buffer.size()) return Utf8(std::wstring(buffer.data(), size));
        buffer.resize(buffer.size() * 2);  // cut off: try a longer buffer
    }
}

std::string Win32Environment::ProgramFolder() {
    const std::string file = ProgramFile();
    const auto separator = file.find_last_of("\\/");
    // The separator is kept, so "C:\Tools\run.exe" gives "C:\Tools\". With no separator, ".\" is
    // returned.
    return separator == std::string::npos ? std::string(".\\") : file.substr(0, separator + 1);
}

std::string Win32HostInfo::ComputerName() {
    return Win32Environment().GetVariable("computername");
}

std::string Win32HostInfo::UserName() {
    return Win32Environment().GetVariable("username");
}

std::string Win32HostInfo::IPv4Address() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
    std::string address;
    char hostName[128] = {};
    // Passing one less than the buffer size keeps a final null even when the name fills the
    // buffer.
    if (gethostname(hostName, sizeof hostName - 1) == 0 && hostName[0] != '\0') {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(hostName, nullptr, &hints, &list) == 0) {
            for (const addrinfo* item = list; item && address.empty(); item = item->ai_next) {
                if (item->ai_family != AF_INET || item->ai_addr == nullptr) continue;
                const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
                char text[INET_ADDRSTRLEN] = {};
                if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) address = text;
            }
            freeaddrinfo(list);
        }
    }
    // Every path after a successful WSAStartup reaches this line, so each startup is paired with
    // one cleanup.
    WSACleanup();
    return address;
}

LocalTime Win32Clock::Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::int64_t Win32Clock::MonotonicMilliseconds() {
    return static_cast<std::int64_t>(GetTickCount64());
}

}  // namespace vantorell::platform::win32
