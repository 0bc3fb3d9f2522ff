#include "platform/zip/ZipExtract.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/Text.h"

namespace vantorell::platform::zip {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// The file-type bits of a Unix mode, and the type of a symbolic link.
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixSymlink = 0120000;

struct ZipDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscarder>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

struct Entry {
    zip_uint64_t index = 0;
    std::string name;  // relative, with "/"
    bool executable = false;
};

// Bytes may still come out (the size an archive states is not trusted); the
// limits are checked before each block is written.
struct Budget {
    std::uint64_t entry;
    std::uint64_t total;
};

ExtractResult CopyOut(ExtractTarget& target, zip_t* archive, const Entry& entry,
                      const std::string& path, Budget& budget) {
    ZipFile in(zip_fopen_index(archive, entry.index, 0));
    if (!in) return ExtractResult::Failed;
    std::unique_ptr<OutputFile> out = target.Create(path, entry.executable);
    if (!out) return ExtractResult::Failed;
    std::vector<char> block(kBlockSize);
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), block.data(), block.size());
        if (n < 0) return ExtractResult::Failed;  // also a bad checksum at the end of the entry
        if (n == 0) break;
        const auto size = static_cast<std::uint64_t>(n);
        if (size > budget.entry - written || size > budget.total) return ExtractResult::TooLarge;
        written += size;
        budget.total -= size;
        if (!out->Write(block.data(), static_cast<std::size_t>(n))) return ExtractResult::Failed;
    }
    return out->Close() ? ExtractResult::Ok : ExtractResult::Failed;
}

// The entry's name in UTF-8. A name flagged UTF-8 is taken as it stands; one
// without the flag is in the OEM code page of the system that made the archive,
// for the Polish Windows systems the product comes from code page 852 (not the
// CP437 that the format names).
std::optional<std::string> EntryName(ExtractTarget& target, zip_t* archive, zip_uint64_t index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (raw == nullptr || strict == nullptr) return std::nullopt;
    // Strict reading converts only unflagged names, and changes only those that
    // are not plain ASCII: an unchanged name is UTF-8 (or ASCII, the same in
    // every code page).
    if (std::strcmp(raw, strict) == 0) return std::string(raw);
    return target.FromCp852(raw);
}

}  // namespace

ExtractResult ExtractAll(ExtractTarget& target, const std::string& archive,
                         const std::string& folder, std::vector<std::string>* extracted,
                         const ExtractLimits& limits) {
    if (extracted != nullptr) extracted->clear();
    int error = 0;
    Zip zip(zip_open(target.ArchivePath(archive).c_str(), ZIP_RDONLY, &error));
    if (!zip) return ExtractResult::CannotOpen;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return ExtractResult::Failed;

    std::vector<Entry> entries;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const std::optional<std::string> name = EntryName(target, zip.get(), i);
        if (!name) return ExtractResult::Failed;
        if (LeavesFolder(*name)) return ExtractResult::UnsafeEntry;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), i, 0, &system, &attributes) != 0)
            return ExtractResult::Failed;
        const zip_uint32_t mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        if ((mode & kUnixTypeMask) == kUnixSymlink) return ExtractResult::UnsafeEntry;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
            stat.size > limits.entry)
            return ExtractResult::TooLarge;
        entries.push_back({i, WithSlashes(*name), (mode & 0111) != 0});
    }

    std::string base = WithSlashes(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty()) base = ".";
    if (!target.CreateTree(base)) return ExtractResult::Failed;
    Budget budget{limits.entry, limits.total};
    for (const auto& entry : entries) {
        const std::string path = base + "/" + entry.name;
        if (entry.name.ends_with('/')) {
            if (!target.CreateTree(path.substr(0, path.size() - 1))) return ExtractResult::Failed;
            continue;
        }
        if (!target.CreateTree(path.substr(0, path.rfind('/')))) return ExtractResult::Failed;
        const ExtractResult copied = CopyOut(target, zip.get(), entry, path, budget);
        if (copied != ExtractResult::Ok) {
            target.Remove(path);  // a damaged entry leaves no half of itself behind
            return copied;
        }
        if (extracted != nullptr) extracted->push_back(entry.name);
    }
    return ExtractResult::Ok;
}

}  // namespace vantorell::platform::zip
