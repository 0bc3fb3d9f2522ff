// The system's ANSI code page (Windows-1250 on the Polish installations) and named character
// sets, converted by the system (MultiByteToWideChar, WideCharToMultiByte).
#pragma once

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

class Win32CodePage : public ICodePage {
public:
    // codePage: the system's ANSI code page (CP_ACP, 0) unless the tests name one.
    explicit Win32CodePage(unsigned codePage = 0);

    // No best-fit letters: a character the code page lacks becomes "?".
    std::string ToAnsi(const std::string& utf8) override;
    bool CanEncode(const std::string& utf8) override;
    std::string FromAnsi(const std::string& ansi) override;
    // "utf-8" passes through unchanged; other sets are found by name ("windows-1250",
    // "cp1250", "iso-8859-2", "latin2", "us-ascii", "ibm852", ...); nullopt for an unknown set.
    std::optional<std::string> FromCharset(const std::string& bytes,
                                           const std::string& charset) override;

private:
    unsigned codePage_;
};

// The Windows code page of a character set name; nullopt when it is unknown or not installed.
std::optional<unsigned> CodePageOfCharset(const std::string& charset);

}  // namespace vantorell::platform::win32
