/*
 * Ends processes by executable name, tests whether a file is held open, starts a command file
 * through the shell and builds the text of a one-line command file. Each method stands alone and
 * keeps no state. UpperCase and the owning Handle wrapper serve only these methods.
 */
#include "platform/win32/Win32Processes.h"

#include <optional>
#include <string>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

// Asks LCMapStringEx for the needed length, then fills a buffer of that size. On failure the text
// comes back unchanged, so comparisons fall back to exact case.
std::wstring UpperCase(const std::wstring& text) {
    if (text.empty()) return text;
    const int size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE, text.c_str(),
                                   static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return text;
    std::wstring upper(static_cast<std::size_t>(size), L'\0');
    LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE, text.c_str(),
                  static_cast<int>(text.size()), upper.data(), size, nullptr, nullptr, 0);
    return upper;
}

// Owns one kernel handle and closes it when it leaves scope. Both null and INVALID_HANDLE_VALUE
// count as empty, because OpenProcess reports failure with the first and CreateToolhelp32Snapshot
// and CreateFileW with the second.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (Valid()) CloseHandle(handle_);
    }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

bool Win32Processes::KillByName(const std::string& name) {
    const std::wstring wanted = UpperCase(Wide(name));
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid()) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool result = false;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == self || UpperCase(entry.szExeFile) != wanted) continue;
        Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        // Each match overwrites result, so the return tells only whether the last matching process
        // was ended; with no match it stays false.
        result = process.Valid() && TerminateProcess(process.Get(), 0) != 0;
    }
    return result;
}

bool Win32Processes::IsFileInUse(const std::string& path) {
    const std::wstring file = WidePath(path);
    {
        Handle exclusive(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (exclusive.Valid()) return false;
    }
    return CopyFileW(file.c_str(), file.c_str(), FALSE) == 0;
}

bool Win32Processes::StartCommandFile(const std::string& path) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", WidePath(path).c_str(), nullptr, nullptr, SW_HIDE));
    // ShellExecuteW signals success with a value above 32; smaller values are error codes.
    return result > 32;
}

std::string Win32Processes::CommandFileText(const std::string& program, const std::string& words) {
    auto line = [&](const std::wstring& path) {
        std::wstring text = L"\"" + path + L"\" " + Wide(words);
        std::wstring escaped;
        for (wchar_t c : text) escaped += c == L'%' ? std::wstring(L"%%") : std::wstring(1, c);
        return escaped;
    };
    // The line in the OEM code page, when every character has its own place there.
    auto oem = [](const std::wstring& text) -> std::optional<std::string> {
        BOOL lossy = FALSE;
        const int size =
            WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, "?", &lossy);
        if (size <= 0 || lossy) return std::nullopt;
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), bytes.data(), size, "?", &lossy);
        if (lossy) return std::nullopt;
        return bytes;
    };
    const std::wstring path = WidePath(program);
    if (auto bytes = oem(line(path))) return *bytes + "\r\n";
    // 32768 wide characters holds the longest extended-length path.
    std::wstring shortPath(32768, L'\0');
    const DWORD length =
        GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    // Zero means failure and a length not below the buffer size means the buffer was too short;
    // either skips the short-name attempt.
    if (length > 0 && length < shortPath.size()) {
        shortPath.resize(length);
        if (auto bytes = oem(line(shortPath))) return *bytes + "\r\n";
    }
    // Code page 65001 is UTF-8; >nul hides the switch's message, and @ keeps the command from
    // echoing.
    return "@chcp 65001 >nul\r\n" + Utf8(line(path)) + "\r\n";
}

}  // namespace vantorell::platform::win32
