/*
 * Converts file bytes to and from UTF-8 in four encodings: a leading byte-order mark selects UTF-8
 * or UTF-16 in either byte order, and text without one goes through the ANSI code page. DecodeText
 * is the whole read path (detect, strip the mark, decode); writing pairs EncodeAs with
 * ByteOrderMark. UTF-8 passes through unchanged, while UTF-16 is built and split here by hand.
 */
#include "settings/TextEncoding.h"

#include "base/Text.h"

#include <cstdint>

namespace vantorell {

namespace {

// U+FFFD stands in for each byte that does not begin a complete UTF-8 sequence.
constexpr char32_t kReplacement = 0xFFFD;


std::string FromUtf16(const std::string& bytes, bool bigEndian) {
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        // Bytes 0x41 0x00 give U+0041 in little-endian order and U+4100 in big-endian.
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::u16string units;
    // A trailing odd byte is not a character and is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(unit(i));
    return Utf16ToUtf8(units);
}

std::string ToUtf16(const std::string& utf8, bool bigEndian) {
    std::string out;
    auto put = [&](char32_t u) {
        auto hi = static_cast<char>((u >> 8) & 0xFF);
        auto lo = static_cast<char>(u & 0xFF);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    };
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte give the length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
        // 11110xxx 4); a continuation byte, or a lead from 0xF8 up, gets 0 and is replaced.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= utf8.size();
        for (int k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte of a bad or cut-off sequence is consumed, so decoding resumes at the
        // next byte.
        if (!ok) {
            cp = kReplacement;
            len = 1;
        }
        i += static_cast<std::size_t>(len);
        // Code points from U+10000 on become a pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

}  // namespace

TextEncoding DetectEncoding(const std::string& bytes) {
    // rfind at position 0 matches only at the start, so each check is a prefix test.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return TextEncoding::Utf8;
    if (bytes.rfind("\xFF\xFE", 0) == 0) return TextEncoding::Utf16LE;
    if (bytes.rfind("\xFE\xFF", 0) == 0) return TextEncoding::Utf16BE;
    return TextEncoding::Ansi;
}

std::string ByteOrderMark(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return "\xEF\xBB\xBF";
        case TextEncoding::Utf16LE:
            return "\xFF\xFE";
        case TextEncoding::Utf16BE:
            return "\xFE\xFF";
        case TextEncoding::Ansi:
            break;
    }
    return {};
}

std::string DecodeAs(const std::string& bytes, TextEncoding encoding,
                     platform::ICodePage& codePage) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return bytes;
        case TextEncoding::Utf16LE:
            return FromUtf16(bytes, false);
        case TextEncoding::Utf16BE:
            return FromUtf16(bytes, true);
        case TextEncoding::Ansi:
            break;
    }
    return codePage.FromAnsi(bytes);
}

std::string EncodeAs(const std::string& utf8, TextEncoding encoding,
                     platform::ICodePage& codePage) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return utf8;
        case TextEncoding::Utf16LE:
            return ToUtf16(utf8, false);
        case TextEncoding::Utf16BE:
            return ToUtf16(utf8, true);
        case TextEncoding::Ansi:
            break;
    }
    return codePage.ToAnsi(utf8);
}

std::string DecodeText(const std::string& bytes, platform::ICodePage& codePage) {
    TextEncoding encoding = DetectEncoding(bytes);
    // The mark's length is cut off first (zero for Ansi); FF FE 41 00 decodes 41 00 as "A".
    return DecodeAs(bytes.substr(ByteOrderMark(encoding).size()), encoding, codePage);
}

}  // namespace vantorell
