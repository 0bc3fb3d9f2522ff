/*
 * Converts text between UTF-8 and Windows code pages by way of UTF-16, and maps character set
 * names to code page numbers. Win32CodePage holds one code page, which is the system ANSI page
 * when it is given 0. FromCharset first resolves the name with CodePageOfCharset and then decodes
 * strictly, answering only for code pages the system has installed.
 */
#include "platform/win32/Win32CodePage.h"

#include <cstdlib>
#include <map>

#include "base/Text.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

// Converts UTF-16 into the code page; lossless turns false when some character is not in it.
std::string Narrow(const std::wstring& wide, unsigned codePage, bool& lossless) {
    lossless = true;
    if (wide.empty()) return {};
    // UTF-7 and UTF-8 take neither flags nor a default character.
    const bool unicode = codePage == CP_UTF8 || codePage == CP_UTF7;
    const DWORD flags = unicode ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = unicode ? nullptr : &usedDefault;
    const char* fallback = unicode ? nullptr : "?";
    const int size = WideCharToMultiByte(codePage, flags, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, fallback, used);
    // A failed size query gives one "?" per UTF-16 unit and marks the result lossy.
    if (size <= 0) {
        lossless = false;
        return std::string(wide.size(), '?');
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                        size, fallback, used);
    // For UTF-7 and UTF-8, used is null and usedDefault stays FALSE, so the result counts as
    // lossless.
    lossless = !usedDefault;
    return out;
}

std::wstring Widen(const std::string& bytes, unsigned codePage) {
    if (bytes.empty()) return {};
    const int size =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    // A failed size query gives one "?" per input byte.
    if (size <= 0) return std::wstring(bytes.size(), L'?');
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        size);
    return wide;
}

bool ValidUtf8(const std::string& text) {
    // MB_ERR_INVALID_CHARS makes the size query return 0 on any ill-formed sequence; empty text
    // counts as valid.
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

// The number after prefix in name ("cp1250" -> 1250); 0 when name does not have that form.
unsigned NumberAfter(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = name.substr(prefix.size());
    // There must be one to five digits, which keeps strtoul within unsigned: "cp12a" and
    // "cp123456" both give 0.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return 0;
    return static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 10));
}

}  // namespace

std::optional<unsigned> CodePageOfCharset(const std::string& charset) {
    std::string name = LowerCase(Trim(charset));
    // One pair of surrounding quotes is stripped: "\"Windows-1250\"" becomes "windows-1250".
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = Trim(name.substr(1, name.size() - 2));
    static const std::map<std::string, unsigned> kNames = {
        {"utf-8", CP_UTF8}, {"utf8", CP_UTF8},    {"us-ascii", 20127}, {"ascii", 20127},
        {"latin1", 28591},  {"latin2", 28592},    {"koi8-r", 20866},   {"koi8-u", 21866},
        {"x-cp1250", 1250}, {"macintosh", 10000}, {"big5", 950},       {"gb2312", 936},
        {"gbk", 936},       {"shift_jis", 932},   {"euc-jp", 20932},   {"euc-kr", 51949},
    };
    unsigned codePage = 0;
    if (const auto known = kNames.find(name); known != kNames.end()) {
        codePage = known->second;
    } else if (unsigned n = NumberAfter(name, "iso-8859-"); n >= 1 && n <= 16) {
        // ISO-8859 parts 1 to 16 map to 28591 to 28606, so "iso-8859-2" gives 28592. "iso-8859-17"
        // falls through to the prefixes below, matches none of them and gives nullopt.
        codePage = 28590 + n;
    } else if (unsigned n = NumberAfter(name, "iso8859-"); n >= 1 && n <= 16) {
        codePage = 28590 + n;
    } else {
        for (const char* prefix : {"windows-", "cp", "ibm", "x-cp"})
            if (unsigned n = NumberAfter(name, prefix); n != 0) codePage = n;
    }
    // A well-formed number that the system has no installed table for also gives nullopt.
    if (codePage == 0 || !IsValidCodePage(codePage)) return std::nullopt;
    return codePage;
}

// 0 is resolved to the ANSI code page once, here, and not on each conversion.
Win32CodePage::Win32CodePage(unsigned codePage) : codePage_(codePage == 0 ? GetACP() : codePage) {}

std::string Win32CodePage::ToAnsi(const std::string& utf8) {
    bool lossless = true;
    // Characters the code page lacks become "?", and the lossless flag is ignored.
    return Narrow(Wide(utf8), codePage_, lossless);
}

bool Win32CodePage::CanEncode(const std::string& utf8) {
    if (!ValidUtf8(utf8)) return false;
    bool lossless = true;
    // The converted text is thrown away; only the lossless flag decides the result.
    Narrow(Wide(utf8), codePage_, lossless);
    return lossless;
}

std::string Win32CodePage::FromAnsi(const std::string& ansi) {
    return Utf8(Widen(ansi, codePage_));
}

std::optional<std::string> Win32CodePage::FromCharset(const std::string& bytes,
                                                      const std::string& charset) {
    const auto codePage = CodePageOfCharset(charset);
    if (!codePage) return std::nullopt;
    if (*codePage == CP_UTF8) {
        // UTF-8 input is validated, not converted, and returned byte for byte.
        if (!ValidUtf8(bytes)) return std::nullopt;
        return bytes;
    }
    // This runs only after the name was accepted, so empty bytes with an unknown set still give
    // nullopt.
    if (bytes.empty()) return std::string();
    // Bytes the code page does not define: the text is not in it.
    if (MultiByteToWideChar(*codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, 0) <= 0)
        return std::nullopt;
    return Utf8(Widen(bytes, *codePage));
}

}  // namespace vantorell::platform::win32
