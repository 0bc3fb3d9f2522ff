#include "tests/support/TinyPe.h"

namespace vantorell::test {

namespace {

using Bytes = std::string;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void Add16(Bytes& b, std::uint32_t v) {
    b.append(2, '\0');
    Put16(b, b.size() - 2, v);
}
void Add32(Bytes& b, std::uint32_t v) {
    b.append(4, '\0');
    Put32(b, b.size() - 4, v);
}
void Pad4(Bytes& b) {
    b.append((4 - b.size() % 4) % 4, '\0');
}

// UTF-8 (up to three-byte sequences) to zero-ended UTF-16LE.
Bytes Utf16z(const std::string& s) {
    Bytes out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        if (c >= 0xE0) {
            cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            i += 3;
        } else if (c >= 0xC0) {
            cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            i += 2;
        } else {
            ++i;
        }
        Add16(out, cp);
    }
    Add16(out, 0);
    return out;
}

// One version block: wLength, wValueLength, wType, key, value, children, each part starting on
// a four-byte boundary (blocks themselves always start on one).
Bytes VersionBlock(const std::string& key, std::uint16_t type, std::uint16_t valueLength,
                   const Bytes& value, const std::vector<Bytes>& children) {
    Bytes b(6, '\0');
    b += Utf16z(key);
    Pad4(b);
    b += value;
    for (const Bytes& child : children) {
        Pad4(b);
        b += child;
    }
    Put16(b, 0, static_cast<std::uint32_t>(b.size()));
    Put16(b, 2, valueLength);
    Put16(b, 4, type);
    return b;
}

Bytes VersionInfo(const TinyPeOptions& o) {
    Bytes fixed;  // VS_FIXEDFILEINFO: signature, struct version, the rest left zero
    Add32(fixed, 0xFEEF04BD);
    Add32(fixed, 0x00010000);
    fixed.append(44, '\0');

    std::vector<Bytes> tables;
    for (const auto& t : o.tables) {
        std::vector<Bytes> strings;
        for (const auto& [key, value] : t.strings) {
            Bytes v = Utf16z(value);
            strings.push_back(
                VersionBlock(key, 1, static_cast<std::uint16_t>(v.size() / 2), v, {}));
        }
        tables.push_back(VersionBlock(t.name, 1, 0, {}, strings));
    }
    std::vector<Bytes> top = {VersionBlock("StringFileInfo", 1, 0, {}, tables)};
    if (o.translation) {
        Bytes pair;
        Add16(pair, o.translation->first);
        Add16(pair, o.translation->second);
        top.push_back(
            VersionBlock("VarFileInfo", 1, 0, {}, {VersionBlock("Translation", 0, 4, pair, {})}));
    }
    return VersionBlock("VS_VERSION_INFO", 0, static_cast<std::uint16_t>(fixed.size()), fixed, top);
}

// Resource directory header with one id entry.
void AddDirectory(Bytes& b, std::uint32_t id, std::uint32_t target) {
    b.append(12, '\0');  // characteristics, time stamp, version
    Add16(b, 0);         // named entries
    Add16(b, 1);         // id entries
    Add32(b, id);
    Add32(b, target);
}

}  // namespace

std::string BuildTinyPe(const TinyPeOptions& o) {
    constexpr std::uint32_t kSectionRva = 0x1000;
    constexpr std::uint32_t kSubdirectory = 0x80000000;

    // The section: three directory levels (24 bytes each), one data entry, the version info.
    const Bytes info = VersionInfo(o);
    Bytes rsrc;
    AddDirectory(rsrc, 16, kSubdirectory | 24);                             // RT_VERSION
    AddDirectory(rsrc, 1, kSubdirectory | 48);                              // VS_VERSION_INFO id
    AddDirectory(rsrc, o.translation ? o.translation->first : 0x0409, 72);  // language
    Add32(rsrc, kSectionRva + 88);  // data entry: RVA, size, code page, reserved
    Add32(rsrc, static_cast<std::uint32_t>(info.size()));
    Add32(rsrc, 0);
    Add32(rsrc, 0);
    rsrc += info;
    Pad4(rsrc);

    const std::uint32_t peAt = 0x40;
    const std::uint16_t optionalSize = o.pe32Plus ? 240 : 224;
    Bytes file(o.sectionFileOffset, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, peAt);
    Put32(file, peAt, 0x00004550);                        // "PE\0\0"
    Put16(file, peAt + 4, o.pe32Plus ? 0x8664 : 0x014C);  // machine
    Put16(file, peAt + 6, 1);                             // one section
    Put16(file, peAt + 20, optionalSize);
    Put16(file, peAt + 22, 0x0002);  // executable image
    const std::uint32_t opt = peAt + 24;
    Put16(file, opt, o.pe32Plus ? 0x20B : 0x10B);
    const std::uint32_t directories = opt + (o.pe32Plus ? 112 : 96);
    Put32(file, directories - 4, 16);               // NumberOfRvaAndSizes
    Put32(file, directories + 2 * 8, kSectionRva);  // resource directory
    Put32(file, directories + 2 * 8 + 4, static_cast<std::uint32_t>(rsrc.size()));
    const std::uint32_t section = opt + optionalSize;
    file.replace(section, 5, ".rsrc");
    Put32(file, section + 8, static_cast<std::uint32_t>(rsrc.size()));  // virtual size
    Put32(file, section + 12, kSectionRva);
    Put32(file, section + 16, static_cast<std::uint32_t>(rsrc.size()));  // raw size
    Put32(file, section + 20, o.sectionFileOffset);
    Put32(file, section + 36, 0x40000040);  // initialised data, readable
    return file + rsrc;
}

}  // namespace vantorell::test
