#include "platform/posix/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "base/Text.h"
#include "platform/posix/IconvCodePage.h"
#include "platform/posix/OwnedFd.h"

namespace vantorell::platform::posix {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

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

// Creates path and every missing folder above it.
bool CreateTree(const std::string& path) {
    for (std::size_t pos = 0; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        if (::mkdir(path.substr(0, pos).c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Entry {
    zip_uint64_t index = 0;
    std::string name;  // relative, with "/"
    bool executable = false;
};

bool CopyOut(zip_t* archive, const Entry& entry, const std::string& target) {
    ZipFile in(zip_fopen_index(archive, entry.index, 0));
    if (!in) return false;
    // Never through a link left in the folder.
    OwnedFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!out.Valid()) return false;
    std::vector<char> block(kBlockSize);
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), block.data(), block.size());
        if (n < 0) return false;  // also a bad checksum at the end of the entry
        if (n == 0) break;
        if (!WriteAll(out.Get(), block.data(), static_cast<std::size_t>(n))) return false;
    }
    if (entry.executable) {
        // Execute wherever read is allowed, as the umask already shaped the read bits.
        struct stat st {};
        if (::fstat(out.Get(), &st) != 0 ||
            ::fchmod(out.Get(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) != 0)
            return false;
    }
    return out.Close();
}

// The entry's name in UTF-8. A name flagged UTF-8 is taken as it stands; one without the flag
// is in the OEM code page of the system that made the archive, for the Polish Windows systems
// the product comes from code page 852 (not the CP437 that the format names).
std::optional<std::string> EntryName(zip_t* archive, zip_uint64_t index) {
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (raw == nullptr || strict == nullptr) return std::nullopt;
    // Strict reading converts only unflagged names, and changes only those that are not plain
    // ASCII: an unchanged name is UTF-8 (or ASCII, the same in every code page).
    if (std::strcmp(raw, strict) == 0) return std::string(raw);
    return IconvCodePage().FromCharset(raw, "CP852");
}

}  // namespace

ExtractResult ZipArchive::ExtractAll(const std::string& archive, const std::string& folder,
                                     std::vector<std::string>* extracted) {
    if (extracted != nullptr) extracted->clear();
    int error = 0;
    Zip zip(zip_open(WithSlashes(archive).c_str(), ZIP_RDONLY, &error));
    if (!zip) return ExtractResult::CannotOpen;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return ExtractResult::Failed;

    std::vector<Entry> entries;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const std::optional<std::string> name = EntryName(zip.get(), i);
        if (!name) return ExtractResult::Failed;
        if (LeavesFolder(*name)) return ExtractResult::UnsafeEntry;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), i, 0, &system, &attributes) != 0)
            return ExtractResult::Failed;
        const mode_t mode = system == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
        if (S_ISLNK(mode)) return ExtractResult::UnsafeEntry;
        entries.push_back({i, WithSlashes(*name), (mode & 0111) != 0});
    }

    std::string base = WithSlashes(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty()) base = ".";
    if (!CreateTree(base)) return ExtractResult::Failed;
    for (const auto& entry : entries) {
        const std::string target = base + "/" + entry.name;
        if (entry.name.ends_with('/')) {
            if (!CreateTree(target.substr(0, target.size() - 1))) return ExtractResult::Failed;
            continue;
        }
        if (!CreateTree(target.substr(0, target.rfind('/')))) return ExtractResult::Failed;
        if (!CopyOut(zip.get(), entry, target)) {
            ::unlink(target.c_str());  // a damaged entry leaves no half of itself behind
            return ExtractResult::Failed;
        }
        if (extracted != nullptr) extracted->push_back(entry.name);
    }
    return ExtractResult::Ok;
}

bool CreateZip(const std::string& zipPath, const std::vector<ZipInput>& inputs) {
    int error = 0;
    Zip zip(zip_open(WithSlashes(zipPath).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) return false;
    for (const auto& input : inputs) {
        const std::string name = WithSlashes(input.nameInArchive);
        if (name.ends_with('/')) {
            if (zip_dir_add(zip.get(), name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
            continue;
        }
        const std::string source = WithSlashes(input.sourceFile);
        struct stat st {};
        if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        zip_source_t* data = zip_source_file(zip.get(), source.c_str(), 0, -1);
        if (data == nullptr) return false;
        const zip_int64_t index =
            zip_file_add(zip.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(data);
            return false;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(zip.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_external_attributes(zip.get(), at, 0, ZIP_OPSYS_UNIX,
                                             (S_IFREG | (st.st_mode & 0777)) << 16) != 0)
            return false;
    }
    if (zip_close(zip.get()) != 0) return false;  // the deleter discards what is left
    zip.release();
    return true;
}

}  // namespace vantorell::platform::posix
