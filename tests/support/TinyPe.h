// Builds a minimal PE program file that carries a version resource, for the version reader's
// tests: DOS stub header, PE headers, one ".rsrc" section with the resource tree
// (type 16 / id 1 / one language) and a VS_VERSIONINFO.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorell::test {

struct TinyPeStringTable {
    std::string name;  // "041504e2": language and code page as eight hex digits
    std::vector<std::pair<std::string, std::string>> strings;  // key, UTF-8 value
};

struct TinyPeOptions {
    bool pe32Plus = true;  // PE32+ (64-bit) or PE32 optional header
    // The first (language, code page) of VarFileInfo\Translation; none leaves the table out.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> translation;
    std::vector<TinyPeStringTable> tables;
    std::uint32_t sectionFileOffset = 0x200;  // where the section's bytes lie in the file
};

// The whole file's bytes.
std::string BuildTinyPe(const TinyPeOptions& options);

}  // namespace vantorell::test
