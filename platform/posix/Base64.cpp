/*
 * Converts bytes to padded standard Base64 and back. EncodeBase64 packs each group of up to three
 * bytes into a 24-bit block and emits four characters, padding a short last group with "=".
 * DecodeBase64 rebuilds the blocks and rejects any layout of padding or leftover bits that
 * EncodeBase64 would not produce.
 */
#include "platform/posix/Base64.h"

#include <algorithm>

namespace vantorell::platform::posix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for every character outside the alphabet, "=" and whitespace included, and DecodeBase64
// then fails.
int ValueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string EncodeBase64(const std::vector<std::uint8_t>& data) {
    std::string out;
    // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, data.size() - i);
        std::uint32_t block = std::uint32_t{data[i]} << 16;
        if (n > 1) block |= std::uint32_t{data[i + 1]} << 8;
        if (n > 2) block |= data[i + 2];
        out.push_back(kAlphabet[(block >> 18) & 63]);
        out.push_back(kAlphabet[(block >> 12) & 63]);
        out.push_back(n > 1 ? kAlphabet[(block >> 6) & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[block & 63] : '=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(const std::string& text) {
    // Empty text passes this check and decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t block = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // A "=" counts as padding only in the third or fourth place of the last group. It
            // still shifts block, so the decoded bytes keep their positions.
            if (c == '=' && last && k >= 2) {
                ++padding;
                block <<= 6;
                continue;
            }
            const int v = ValueOf(c);
            if (v < 0 || padding > 0) return std::nullopt;  // '=' only at the very end
            block = (block << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(block >> 16));
        // For "TQ==", block is 0x4D0000 with padding 2, so only the top byte 0x4D is kept.
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(block >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(block));
        // Bits below the padding must be zero, or two texts would decode to the same bytes.
        if ((padding == 1 && (block & 0xFF) != 0) || (padding == 2 && (block & 0xFFFF) != 0))
            return std::nullopt;
    }
    return out;
}

}  // namespace vantorell::platform::posix
