/*
 * Adapts the shared extraction routine zip::ExtractAll to POSIX by giving it a PosixTarget, which
 * turns backslashes into slashes, makes folders, creates and removes files, and converts CP852
 * entry names, all through the PosixFileSystem the ZipArchive holds. Each created file goes out
 * through a PosixOutput, which owns the descriptor, writes every byte and, for an executable
 * entry, adds execute bits just before closing. A new target is built on each ExtractAll call, so
 * nothing but the file system outlives one extraction.
 */
#include "platform/posix/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Creates path and every missing folder above it.
bool MakeTree(PosixFileSystem& files, const std::string& path) {
    // Each turn makes one more level of the path, and the search starts at pos + 1 so a leading
    // slash gives no empty level: "/a/b" makes "/a", then "/a/b" (find returns npos, so substr
    // takes the whole path), and then the loop ends.
    for (std::size_t pos = 0; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        const std::string level = path.substr(0, pos);
        // A level that already exists fails with EEXIST and is passed over. Any other failure
        // stops the walk.
        if (!files.CreateDirectory(level) && errno != EEXIST) return false;
    }
    // An existing file also reports EEXIST, so only this final check proves that the path is a
    // folder.
    return files.DirectoryExists(path);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // An interrupted write is tried again. A write that returns zero counts as a failure, so a
        // stuck descriptor cannot loop forever.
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
            // Each read bit is shifted down two places to its execute bit: 0644 gives 0111, so the
            // file becomes 0755; 0640 becomes 0750.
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
    explicit PosixTarget(PosixFileSystem& files) : files_(files) {}
    std::string ArchivePath(const std::string& archive) override { return WithSlashes(archive); }
    bool CreateTree(const std::string& path) override { return MakeTree(files_, path); }
    std::unique_ptr<zip::OutputFile> Create(const std::string& path, bool executable) override {
        const int fd = files_.CreateForWriting(path, false);
        // A failed create gives the extractor nullptr instead of an output object.
        if (fd < 0) return nullptr;
        return std::make_unique<PosixOutput>(fd, executable);
    }
    void Remove(const std::string& path) override { files_.DeleteFile(path); }
    // The entry names of the product's archives come from Polish Windows systems.
    std::optional<std::string> FromCp852(const std::string& raw) override {
        return IconvCodePage().FromCharset(raw, "CP852");
    }

private:
    PosixFileSystem& files_;
};

}  // namespace

ExtractResult ZipArchive::ExtractAll(const std::string& archive, const std::string& folder,
                                     std::vector<std::string>* extracted,
                                     const ExtractLimits& limits) {
    // The target only borrows the file system for this one call.
    PosixTarget target(*files_);
    return zip::ExtractAll(target, archive, folder, extracted, limits);
}

}  // namespace vantorell::platform::posix
