// UTF-8 inside the program, UTF-16 at the Windows calls.
#pragma once

#include <string>

namespace vantorell::platform::win32 {

// Invalid sequences become U+FFFD.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::string Narrow(const wchar_t* wide, std::size_t length);

// A Windows error code as text ("Odmowa dostępu." on a Polish system), without the line end.
std::string ErrorMessage(unsigned long code);

}  // namespace vantorell::platform::win32
