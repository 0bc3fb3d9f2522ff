// TEMPORARY: see TemporaryCoreCopies.h. Delete this file when RemoteFileName (engine/Download.h)
// and UnscrambleCredential (transfer/Server.h) are on main, and call those instead.
#include "tools/publish/TemporaryCoreCopies.h"

#include <array>
#include <utility>

namespace vantorell::publish {

std::string TemporaryRemoteFileName(const std::string& name) {
    static constexpr std::array<std::pair<const char*, char>, 19> kReplacements{{
        {" ", '_'},      {"(", '_'},      {")", '_'},      {"\u0104", 'A'}, {"\u0106", 'C'},
        {"\u0141", 'L'}, {"\u0143", 'N'}, {"\u00d3", 'O'}, {"\u015a", 'S'}, {"\u0179", 'Z'},
        {"\u017b", 'Z'}, {"\u0105", 'a'}, {"\u0107", 'c'}, {"\u0142", 'l'}, {"\u0144", 'n'},
        {"\u00f3", 'o'}, {"\u015b", 's'}, {"\u017a", 'z'}, {"\u017c", 'z'},
    }};
    std::string result;
    for (std::size_t i = 0; i < name.size();) {
        bool replaced = false;
        for (const auto& [from, to] : kReplacements) {
            std::string_view f(from);
            if (name.compare(i, f.size(), f) == 0) {
                result += to;
                i += f.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) result += name[i++];
    }
    return result;
}

std::string TemporaryUnscrambleCredential(const std::string& text) {
    // Visible ASCII is reflected inside its own range by a mask that depends on the position
    // (x -> mask - x, modulo 94), so the result stays a one-line INI value without blanks at its
    // ends and a second pass restores the text; every other byte (blanks, UTF-8 sequences) stays.
    constexpr int kFirst = 0x21, kCount = 94;
    std::string result = text;
    for (std::size_t i = 0; i < result.size(); ++i) {
        int c = static_cast<unsigned char>(result[i]);
        if (c < kFirst || c >= kFirst + kCount) continue;
        int mask = static_cast<int>((i * 37 + 11) % kCount);
        result[i] = static_cast<char>(kFirst + ((mask - (c - kFirst)) % kCount + kCount) % kCount);
    }
    return result;
}

}  // namespace vantorell::publish
