// Small text helpers shared by the core. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace vantorell {

// Letter case of ASCII letters and of the Latin letters of the Windows-1250 code page
// (Polish letters included); other characters stay.
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);  // equal, letter case ignored

// Replaces every occurrence of from by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
std::string Trim(const std::string& text);  // blanks and control characters at both ends

// UTF-8 of one code point, appended to out.
void AppendUtf8(std::string& out, char32_t codePoint);
// UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units);
// Whether bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& bytes);

// Percent-encoding of bytes: ASCII letters, digits, "-", ".", "_", "~" and the characters of
// alsoKept stay; every other byte becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& bytes, const std::string& alsoKept);

// Splits a text into lines at CR LF, LF or CR; a final line end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text);

// Whole-number conversions as the settings and index files need them: optional sign, decimal
// digits, or "0x" hexadecimal (when allowHex); nothing else, not even blanks.
bool ToInt64(const std::string& text, long long& value, bool allowHex = false);

// A relative name from a server ("bin\x.dll") that is not safe to use in its folder: it would
// leave the folder (it begins with "\" or "/", holds ":" or has a ".." level), or it would not
// name the file it seems to name (it holds a NUL or another control character, which cuts or
// bends the path, or a level ends in a blank or a dot, which Windows strips).
bool LeavesFolder(const std::string& relativeName);

}  // namespace vantorell
