#include "base/VersionInfo.h"

#include "base/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

namespace vantorell {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Limits that keep a damaged or hostile file from making us read without end.
constexpr std::uint64_t kMaxHeaderEnd = 1 << 20;
constexpr std::uint64_t kMaxSectionSize = 64ull << 20;

constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kVersionInfoId = 1;

std::optional<std::uint16_t> U16(const Bytes& b, std::uint64_t at) {
    if (at + 2 > b.size()) return std::nullopt;
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::optional<std::uint32_t> U32(const Bytes& b, std::uint64_t at) {
    if (at + 4 > b.size()) return std::nullopt;
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads a file front to back: the headers are kept, the rest is read past until the one range
// that is wanted, so a large program file is never held whole.
class SequentialFile {
public:
    explicit SequentialFile(platform::IReadStream& in) : in_(in) {}

    // Makes the first n bytes available in Head(); false when the file is shorter.
    bool Fill(std::uint64_t n) {
        char block[4096];
        while (head_.size() < n) {
            std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, n - head_.size()));
            std::size_t got = in_.Read(block, want);
            if (got == 0) return false;
            head_.insert(head_.end(), block, block + got);
        }
        return true;
    }
    const Bytes& Head() const { return head_; }

    // The bytes [offset, offset + size) as far as the file has them; the stream moves forward
    // only, so this is called once, after the headers.
    Bytes Range(std::uint64_t offset, std::uint64_t size) {
        Bytes out;
        std::uint64_t pos = head_.size();
        if (offset < pos) {
            std::uint64_t end = std::min(offset + size, pos);
            out.assign(head_.begin() + static_cast<std::ptrdiff_t>(offset),
                       head_.begin() + static_cast<std::ptrdiff_t>(end));
        }
        char block[4096];
        while (out.size() < size) {
            std::size_t got = in_.Read(block, sizeof block);
            if (got == 0) break;
            std::uint64_t blockStart = pos;
            pos += got;
            if (pos <= offset) continue;
            std::uint64_t from = offset > blockStart ? offset - blockStart : 0;
            std::uint64_t take = std::min<std::uint64_t>(got - from, size - out.size());
            out.insert(out.end(), block + from, block + from + take);
        }
        return out;
    }

private:
    platform::IReadStream& in_;
    Bytes head_;
};

struct ResourceSection {
    Bytes data;
    std::uint32_t virtualAddress = 0;  // of data[0]
    std::uint32_t directory = 0;       // offset of the root resource directory in data
};

std::optional<ResourceSection> LoadResourceSection(platform::IReadStream& in) {
    SequentialFile file(in);
    if (!file.Fill(0x40)) return std::nullopt;
    const Bytes& h = file.Head();
    if (h[0] != 'M' || h[1] != 'Z') return std::nullopt;
    std::uint64_t pe = *U32(h, 0x3C);
    if (pe + 24 > kMaxHeaderEnd || !file.Fill(pe + 24)) return std::nullopt;
    if (*U32(h, pe) != 0x00004550) return std::nullopt;  // "PE\0\0"
    std::uint16_t sections = *U16(h, pe + 6);
    std::uint16_t optionalSize = *U16(h, pe + 20);
    std::uint64_t optional = pe + 24;
    std::uint64_t sectionTable = optional + optionalSize;
    std::uint64_t headerEnd = sectionTable + 40ull * sections;
    if (headerEnd > kMaxHeaderEnd || !file.Fill(headerEnd)) return std::nullopt;

    auto magic = U16(h, optional);
    if (!magic) return std::nullopt;
    std::uint64_t countAt, directoriesAt;
    if (*magic == 0x10b) {
        countAt = optional + 92;
        directoriesAt = optional + 96;
    } else if (*magic == 0x20b) {
        countAt = optional + 108;
        directoriesAt = optional + 112;
    } else {
        return std::nullopt;
    }
    auto count = U32(h, countAt);
    if (!count || *count < 3 || directoriesAt + 3 * 8 > sectionTable) return std::nullopt;
    std::uint32_t resourceRva = *U32(h, directoriesAt + 2 * 8);
    if (resourceRva == 0) return std::nullopt;

    for (std::uint16_t i = 0; i < sections; ++i) {
        std::uint64_t s = sectionTable + 40ull * i;
        std::uint32_t virtualSize = *U32(h, s + 8);
        std::uint32_t virtualAddress = *U32(h, s + 12);
        std::uint32_t rawSize = *U32(h, s + 16);
        std::uint32_t rawPointer = *U32(h, s + 20);
        std::uint64_t extent = std::max(virtualSize, rawSize);
        if (resourceRva < virtualAddress || resourceRva >= virtualAddress + extent) continue;
        if (rawSize > kMaxSectionSize) return std::nullopt;
        ResourceSection section;
        section.data = file.Range(rawPointer, rawSize);
        section.virtualAddress = virtualAddress;
        section.directory = resourceRva - virtualAddress;
        return section;
    }
    return std::nullopt;
}

// One step down the resource tree: the entry with the wanted id (or the first entry when
// wanted is empty or absent); returns its OffsetToData.
std::optional<std::uint32_t> PickEntry(const ResourceSection& s, std::uint64_t directory,
                                       std::optional<std::uint32_t> wanted, bool fallBackToFirst) {
    auto named = U16(s.data, directory + 12);
    auto ids = U16(s.data, directory + 14);
    if (!named || !ids) return std::nullopt;
    std::uint64_t entries = directory + 16;
    unsigned total = *named + *ids;
    std::optional<std::uint32_t> first;
    for (unsigned i = 0; i < total; ++i) {
        auto name = U32(s.data, entries + 8ull * i);
        auto target = U32(s.data, entries + 8ull * i + 4);
        if (!name || !target) return std::nullopt;
        if (!first) first = *target;
        if (wanted && !(*name & 0x80000000u) && *name == *wanted) return *target;
    }
    return fallBackToFirst ? first : std::nullopt;
}

// The bytes of the version resource: type 16, id 1 (else the first name), first language.
std::optional<Bytes> FindVersionResource(const ResourceSection& s) {
    std::uint64_t directory = s.directory;
    const std::optional<std::uint32_t> wanted[] = {kResourceTypeVersion, kVersionInfoId,
                                                   std::nullopt};
    for (int level = 0; level < 3; ++level) {
        auto target = PickEntry(s, directory, wanted[level], level > 0);
        if (!target) return std::nullopt;
        bool isDirectory = *target & 0x80000000u;
        if (isDirectory != (level < 2)) return std::nullopt;
        directory = s.directory + static_cast<std::uint64_t>(*target & 0x7FFFFFFFu);
    }
    auto dataRva = U32(s.data, directory);
    auto size = U32(s.data, directory + 4);
    if (!dataRva || !size || *dataRva < s.virtualAddress) return std::nullopt;
    std::uint64_t start = *dataRva - s.virtualAddress;
    if (start + *size > s.data.size()) return std::nullopt;
    return Bytes(s.data.begin() + static_cast<std::ptrdiff_t>(start),
                 s.data.begin() + static_cast<std::ptrdiff_t>(start + *size));
}

std::uint64_t Align4(std::uint64_t at) {
    return (at + 3) & ~std::uint64_t{3};
}

// One block of the version information: wLength, wValueLength, wType, a zero-ended UTF-16 key,
// the value, the children; the value and the children start on 4-byte boundaries.
struct Block {
    std::u16string key;
    std::uint64_t value = 0, valueBytes = 0, children = 0, end = 0;
};

std::optional<Block> ReadBlock(const Bytes& b, std::uint64_t at, std::uint64_t limit) {
    auto length = U16(b, at);
    auto valueLength = U16(b, at + 2);
    auto type = U16(b, at + 4);
    if (!length || !valueLength || !type || *length < 6) return std::nullopt;
    Block block;
    block.end = at + *length;
    if (block.end > limit) return std::nullopt;
    std::uint64_t p = at + 6;
    for (;;) {
        auto c = U16(b, p);
        if (!c || p + 2 > block.end) return std::nullopt;
        p += 2;
        if (*c == 0) break;
        block.key.push_back(static_cast<char16_t>(*c));
    }
    block.value = Align4(p);
    block.valueBytes = *type == 1 ? 2ull * *valueLength : *valueLength;
    block.children = std::min(Align4(block.value + block.valueBytes), block.end);
    return block;
}

char16_t AsciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? c - 32 : c;
}

bool SameKey(const std::u16string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The child of parent whose key matches name (letter case ignored, as Windows does).
std::optional<Block> Child(const Bytes& b, const Block& parent, const std::string& name) {
    std::uint64_t at = parent.children;
    while (at + 6 <= parent.end) {
        auto child = ReadBlock(b, at, parent.end);
        if (!child) return std::nullopt;
        if (SameKey(child->key, name)) return child;
        at = Align4(child->end);
    }
    return std::nullopt;
}

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

std::string QueryString(const Bytes& info, const std::string& key) {
    auto root = ReadBlock(info, 0, info.size());
    if (!root || !SameKey(root->key, "VS_VERSION_INFO")) return {};

    // Without a translation table the key alone is asked for, which names nothing.
    auto varInfo = Child(info, *root, "VarFileInfo");
    auto translation = varInfo ? Child(info, *varInfo, "Translation") : std::nullopt;
    if (!translation || translation->valueBytes < 4) return {};
    auto language = U16(info, translation->value);
    auto codePage = U16(info, translation->value + 2);
    if (!language || !codePage) return {};
    char tableName[9];
    std::snprintf(tableName, sizeof tableName, "%04x%04x", *language, *codePage);

    auto stringInfo = Child(info, *root, "StringFileInfo");
    auto table = stringInfo ? Child(info, *stringInfo, tableName) : std::nullopt;
    auto entry = table ? Child(info, *table, key) : std::nullopt;
    if (!entry || entry->valueBytes == 0) return {};

    std::u16string value;
    for (std::uint64_t p = entry->value; p + 2 <= entry->end; p += 2) {
        auto c = U16(info, p);
        if (!c || *c == 0) break;
        value.push_back(static_cast<char16_t>(*c));
    }
    return Utf8(value);
}

// The longest version text a marker holds.
constexpr std::size_t kMarkedTextLimit = 32;

// The texts of the version markers in a file, each once, read a block at a time. A text is
// what lies between the marker's bytes and the next zero byte; an empty one is not a marker
// (this code's own copy of the marker's bytes is followed by nothing).
std::vector<std::string> MarkedVersions(platform::IReadStream& in) {
    const std::string prefix = VANTORELL_VERSION_MARKER;
    std::vector<std::string> found;
    std::string window;
    std::vector<char> block(64 * 1024);
    for (bool end = false; !end;) {
        const std::size_t got = in.Read(block.data(), block.size());
        end = got == 0;
        window.append(block.data(), got);
        std::size_t keep = window.size() > prefix.size() ? window.size() - prefix.size() : 0;
        for (std::size_t at = window.find(prefix); at != std::string::npos;
             at = window.find(prefix, at + 1)) {
            const std::size_t start = at + prefix.size();
            const std::size_t zero = window.find('\0', start);
            if (zero == std::string::npos || zero - start > kMarkedTextLimit) {
                // A marker whose end has not been read yet is looked at again with more.
                if (!end && window.size() - start <= kMarkedTextLimit) {
                    keep = std::min(keep, at);
                    break;
                }
                continue;
            }
            std::string text = window.substr(start, zero - start);
            if (!text.empty() && std::find(found.begin(), found.end(), text) == found.end())
                found.push_back(std::move(text));
        }
        window.erase(0, keep);
    }
    return found;
}

}  // namespace

std::string CarriedProgramVersion(platform::IFileSystem& fs, const std::string& fileName) {
    try {
        auto in = fs.OpenRead(fileName);
        if (!in) return {};
        char head[2] = {};
        if (in->Read(head, 1) == 1 && in->Read(head + 1, 1) == 1 && head[0] == 'M' &&
            head[1] == 'Z')
            return GetVersionInfoString(fs, fileName, "ProductVersion");
        auto whole = fs.OpenRead(fileName);
        if (!whole) return {};
        const auto versions = MarkedVersions(*whole);
        return versions.size() == 1 ? versions.front() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::string GetVersionInfoString(platform::IFileSystem& fs, const std::string& fileName,
                                 const std::string& key) {
    if (fileName.empty()) return {};
    try {
        if (!fs.FileExists(fileName)) return {};
        auto in = fs.OpenRead(fileName);
        if (!in) return {};
        auto section = LoadResourceSection(*in);
        if (!section) return {};
        auto info = FindVersionResource(*section);
        if (!info) return {};
        return QueryString(*info, key);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vantorell
