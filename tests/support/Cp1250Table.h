// The code page of the tests: Windows-1250 for ASCII and the Polish letters, which is all the
// tests feed it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace vantorell::test {

// Windows-1250 for ASCII and the Polish letters; other bytes read as U+FFFD.
class Cp1250Table : public platform::ICodePage {
public:
    std::string ToAnsi(const std::string& utf8) override {
        std::string out;
        ForEach(utf8, [&](const std::string& ch) {
            // A one-byte sequence is copied as it is; any other character missing from the table
            // becomes '?', so "ł" gives 0xB3 while "é" gives '?'.
            if (ch.size() == 1) return out.push_back(ch[0]);
            auto it = Table().find(ch);
            out.push_back(it != Table().end() ? static_cast<char>(it->second) : '?');
        });
        return out;
    }
    bool CanEncode(const std::string& utf8) override {
        bool ok = true;
        ForEach(utf8, [&](const std::string& ch) {
            // ASCII always counts as encodable, and once one character fails, ok stays false for
            // the rest of the text.
            ok = ok && (ch.size() == 1 || Table().count(ch) > 0);
        });
        return ok;
    }
    std::string FromAnsi(const std::string& ansi) override {
        std::string out;
        for (char c : ansi) {
            auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                out.push_back(c);
                continue;
            }
            // A byte of 0x80 or more starts as U+FFFD in UTF-8 and is replaced only if some table
            // entry maps to it, so 0xB3 becomes "ł" and 0x80 stays U+FFFD.
            std::string found = "\xEF\xBF\xBD";
            for (const auto& [ch, code] : Table())
                if (code == b) found = ch;
            out += found;
        }
        return out;
    }
    std::optional<std::string> FromCharset(const std::string& bytes,
                                           const std::string& charset) override {
        // Only these two charset names are known; "utf-8" returns the bytes unchecked, and any
        // other name gives nullopt.
        if (charset == "utf-8") return bytes;
        if (charset == "windows-1250") return FromAnsi(bytes);
        return std::nullopt;
    }

private:
    static const std::map<std::string, unsigned char>& Table() {
        static const std::map<std::string, unsigned char> table = {
            {"ą", 0xB9}, {"ć", 0xE6}, {"ę", 0xEA}, {"ł", 0xB3}, {"ń", 0xF1}, {"ó", 0xF3},
            {"ś", 0x9C}, {"ź", 0x9F}, {"ż", 0xBF}, {"Ą", 0xA5}, {"Ć", 0xC6}, {"Ę", 0xCA},
            {"Ł", 0xA3}, {"Ń", 0xD1}, {"Ó", 0xD3}, {"Ś", 0x8C}, {"Ź", 0x8F}, {"Ż", 0xAF}};
        return table;
    }
    template <class F>
    static void ForEach(const std::string& utf8, F f) {
        for (std::size_t i = 0; i < utf8.size();) {
            auto b = static_cast<unsigned char>(utf8[i]);
            // Length comes from the lead byte: 110xxxxx gives 2 (for "ą", 0xC4 >> 5 is 6),
            // 1110xxxx gives 3, and any other byte of 0x80 or more, a stray continuation byte
            // included, gives 4; substr clamps a cut-off tail.
            std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
            f(utf8.substr(i, len));
            i += len;
        }
    }
};

}  // namespace vantorell::test
