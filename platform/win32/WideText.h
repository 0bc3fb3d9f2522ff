// UTF-8 (the program's texts) <-> UTF-16 (the W functions of Windows).
#pragma once

#include <string>

namespace vantorell::platform::win32 {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring Wide(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf8(const std::wstring& wide);
// A program path text as a native path for the W functions: "/" becomes "\".
std::wstring WidePath(const std::string& path);

}  // namespace vantorell::platform::win32
