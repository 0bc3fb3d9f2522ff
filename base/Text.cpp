/*
 * Text helpers over UTF-8 byte strings. Case mapping decodes to code points, maps each one through
 * ToUpper or ToLower, and re-encodes; bytes that are not valid UTF-8 pass through as values above
 * U+10FFFF and come back unchanged. IsValidUtf8 is the strict check, while Decode looks only at
 * lead and continuation bit patterns. None of the functions keeps state between calls.
 */
#include "base/Text.h"

#include <cctype>
#include <cstdint>

namespace vantorell {

namespace {

// Decodes UTF-8 into code points; a byte that does not start a valid sequence is kept as it is
// (as a code point above the Unicode range, so that encoding gives it back unchanged).
constexpr char32_t kRawByte = 0x110000;

std::u32string Decode(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4; a continuation byte, or 0xF8 and above, gets 0 and is kept
        // raw.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= text.size();
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            // A byte that is not 10xxxxxx makes the sequence invalid; only the lead byte is kept
            // raw, so the next byte is read again as a lead.
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // Example: a lone 0xE9 becomes 0x1100E9, which Encode turns back into the single byte
            // 0xE9.
            out.push_back(kRawByte + b);
            ++i;
        } else {
            out.push_back(cp);
            i += static_cast<std::size_t>(len);
        }
    }
    return out;
}

std::string Encode(const std::u32string& cps) {
    std::string out;
    for (char32_t cp : cps) {
        if (cp >= kRawByte) {
            out.push_back(static_cast<char>(cp - kRawByte));
        } else {
            AppendUtf8(out, cp);
        }
    }
    return out;
}

// Latin Extended-A pairs: in 0x0139..0x0148 and 0x0179..0x017E the upper-case letter has the
// odd code; elsewhere in 0x0100..0x017F the even one.
bool OddIsUpper(char32_t cp) {
    return (cp >= 0x0139 && cp <= 0x0148) || (cp >= 0x0179 && cp <= 0x017E);
}

char32_t ToUpper(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    // Latin-1 lower-case letters in 0xE0..0xFE sit 32 above their capitals; 0xF7, the division
    // sign, has no capital.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
    // 0x0138 and 0x0149 have no capital in this block. Examples: 0x0105 (odd, ordinary pair)
    // becomes 0x0104, and 0x0142 (even, inside the odd-upper range) becomes 0x0141.
    if (cp >= 0x0100 && cp <= 0x017E && cp != 0x0138 && cp != 0x0149) {
        bool odd = cp & 1;
        if (OddIsUpper(cp)) return odd ? cp : cp - 1;
        return odd ? cp - 1 : cp;
    }
    return cp;
}

char32_t ToLower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    // This mirrors ToUpper: 0x0104 becomes 0x0105 and 0x0141 becomes 0x0142, while letters that
    // are already lower-case come back unchanged.
    if (cp >= 0x0100 && cp <= 0x017E && cp != 0x0138 && cp != 0x0149) {
        bool odd = cp & 1;
        if (OddIsUpper(cp)) return odd ? cp + 1 : cp;
        return odd ? cp : cp + 1;
    }
    return cp;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Rejects overlong forms: E0 80 80 decodes to 0, but a three-byte form is only allowed
        // from 0x800 on.
        const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // A high surrogate is joined only with a low one directly after it, and the ++i consumes
        // that low unit: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string PercentEncode(const std::string& bytes, const std::string& alsoKept) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                    b == '-' || b == '.' || b == '_' || b == '~' ||
                    (b != 0 && alsoKept.find(c) != std::string::npos);
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string UpperCase(const std::string& text) {
    auto cps = Decode(text);
    for (auto& cp : cps) cp = ToUpper(cp);
    return Encode(cps);
}

std::string LowerCase(const std::string& text) {
    auto cps = Decode(text);
    for (auto& cp : cps) cp = ToLower(cp);
    return Encode(cps);
}

// Comparing the upper-case forms makes ASCII letters and the Latin pairs match; every other
// character must be equal byte for byte.
bool SameText(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Scanning resumes after the inserted text, so a replacement that contains from is not
        // replaced again and the loop ends: "aa" with "a" replaced by "aa" gives "aaaa".
        pos += to.size();
    }
    return text;
}

std::string Trim(const std::string& text) {
    // The comparisons are unsigned, so every byte up to 0x20 counts as blank, while the bytes of
    // multi-byte UTF-8 characters (0x80 and above) stay.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            // CR LF counts as one line end; "a", LF, LF, "b" gives "a", "" and "b", and a trailing
            // line end adds nothing because the empty final line is dropped below.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

bool ToInt64(const std::string& text, long long& value, bool allowHex) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    // A sign may come before "0x", so "-0x10" gives -16; a bare sign or a bare "0x" leaves no
    // digits to read and fails.
    if (allowHex && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    unsigned long long acc = 0;
    for (; i < text.size(); ++i) {
        int d;
        char c = text[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Stops before acc * base + d passes 2^63, the size of the most negative value. For base
        // 10 and d = 8 the bound is (2^63 - 8) / 10 = 922337203685477580, so acc can still take
        // the last digit and reach exactly 2^63.
        if (acc > ((1ULL << 63) - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
        acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (!negative && acc > static_cast<unsigned long long>(INT64_MAX)) return false;
    // In unsigned arithmetic, so that the smallest value (-2^63) does not overflow on the way.
    value = negative ? static_cast<long long>(0ULL - acc) : static_cast<long long>(acc);
    return true;
}

bool LeavesFolder(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '\\' || name[0] == '/') return true;
    if (name.find(':') != std::string::npos) return true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    std::string level;
    // The loop runs one step past the end so that the last level is checked too; empty levels from
    // doubled or trailing separators pass. So "bin/../x" returns true, and "bin//x.dll" returns
    // false.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (level == ".." || (!level.empty() && (level.back() == ' ' || level.back() == '.')))
                return true;
            level.clear();
        } else {
            level.push_back(name[i]);
        }
    }
    return false;
}

}  // namespace vantorell
