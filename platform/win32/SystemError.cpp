/*
 * Turns a Windows error code into the system's message text, UTF-8 and without trailing line ends
 * or spaces, or into "Windows error N" when the system has no text for it.
 */
#include "platform/win32/SystemError.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {

std::string ErrorMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A zero length means the system has no message, and the fallback text below is used.
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    // System messages end in a line break, and sometimes a space, which would break single-line
    // logs.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "Windows error " + std::to_string(code);
    return Utf8(text);
}

}  // namespace vantorell::platform::win32
