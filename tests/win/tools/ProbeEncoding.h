// How fetch-probe and the Linux tests that run it pass bytes to each other: a value on the command
// line written "hex:<bytes in hex>", a received body told by its FNV-1a hash, and the pattern of
// the data that "data-size=N" makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorell::test::probe {

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A step's value that the command line carries byte for byte.
inline std::string HexValue(const std::string& bytes) {
    return "hex:" + Hex(bytes);
}

// The bytes a value stands for: a "hex:" value decoded, any other as it is.
inline std::string FromHexValue(const std::string& value) {
    if (value.rfind("hex:", 0) != 0) return value;
    std::string out;
    for (std::size_t i = 4; i + 1 < value.size(); i += 2)
        out += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
    return out;
}

inline std::uint64_t Fnv(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// size bytes of a fixed pattern.
inline std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 1024);
    return bytes;
}

}  // namespace vantorell::test::probe
