#include "platform/posix/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "base/Text.h"
#include "platform/posix/IconvCodePage.h"
#include "platform/posix/OwnedFd.h"
#include "platform/zip/ZipExtract.h"

namespace vantorell::platform::posix {
namespace {

struct ZipDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscarder>;

std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Creates path and every missing folder above it.
bool MakeTree(const std::string& path) {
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

// Files written through a descriptor, never through a link left in the folder.
class PosixOutput : public zip::OutputFile {
public:
    PosixOutput(int fd, bool executable) : fd_(fd), executable_(executable) {}
    bool Write(const char* data, std::size_t size) override {
        return WriteAll(fd_.Get(), data, size);
    }
    bool Close() override {
        if (executable_) {
            // Execute wherever read is allowed, as the umask already shaped the read
            // bits.
            struct stat st {};
            if (::fstat(fd_.Get(), &st) != 0 ||
                ::fchmod(fd_.Get(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) != 0)
                return false;
        }
        return fd_.Close();
    }

private:
    OwnedFd fd_;
    bool executable_;
};

class PosixTarget : public zip::ExtractTarget {
public:
    std::string ArchivePath(const std::string& archive) override { return WithSlashes(archive); }
    bool CreateTree(const std::string& path) override { return MakeTree(path); }
    std::unique_ptr<zip::OutputFile> Create(const std::string& path, bool executable) override {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixOutput>(fd, executable);
    }
    void Remove(const std::string& path) override { ::unlink(path.c_str()); }
    // The entry names of the product's archives come from Polish Windows systems.
    std::optional<std::string> FromCp852(const std::string& raw) override {
        return IconvCodePage().FromCharset(raw, "CP852");
    }
};

}  // namespace

ExtractResult ZipArchive::ExtractAll(const std::string& archive, const std::string& folder,
                                     std::vector<std::string>* extracted) {
    PosixTarget target;
    return zip::ExtractAll(target, archive, folder, extracted);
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
