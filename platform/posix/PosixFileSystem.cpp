#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "platform/posix/BeneathPath.h"
#include "platform/posix/OwnedFd.h"

namespace vantorell::platform::posix {
namespace {

// A trailing "/" makes lstat and friends follow a final link; calls that must see the link
// itself get the path without it.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ErrorText(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class FdReadStream : public IReadStream {
public:
    FdReadStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd_.Get(), buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw std::runtime_error(ErrorText("Cannot read", path_, errno));
        }
    }

private:
    OwnedFd fd_;
    std::string path_;
};

// Unbuffered, so a full disk shows at the Write that hits it.
class FdWriteStream : public IWriteStream {
public:
    FdWriteStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void Write(const char* data, std::size_t size) override {
        if (!fd_.Valid()) throw std::runtime_error("Cannot write " + path_ + ": file closed");
        if (!WriteAll(fd_.Get(), data, size))
            throw std::runtime_error(ErrorText("Cannot write", path_, errno));
    }
    void Close() override {
        if (fd_.Valid() && !fd_.Close())
            throw std::runtime_error(ErrorText("Cannot write", path_, errno));
    }

private:
    OwnedFd fd_;
    std::string path_;
};

// Opens a plain file for writing without following a final link. A link, a file with further
// hard links, a pipe or anything else but a plain file is refused (-1) and left untouched, so a
// name planted in a folder that others can write to never leads the write elsewhere. Truncates
// only when asked, after the checks, and only a file that is not empty already: on ext4 a
// truncation to nothing makes the close of the file wait until its whole content is on disk.
int OpenPlainFileForWriting(int at, const std::string& name, bool append, bool truncate) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0);
    OwnedFd fd(::openat(at, name.c_str(), flags, 0666));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = ELOOP;
        return -1;
    }
    if (truncate && st.st_size > 0 && ::ftruncate(fd.Get(), 0) != 0) return -1;
    if (::fcntl(fd.Get(), F_SETFL, append ? O_APPEND : 0) != 0) return -1;  // blocking again
    return fd.Release();
}

// An exclusive flock on an open file; closing the descriptor lets it go.
class FlockLock : public IFileLock {
public:
    explicit FlockLock(int fd) : fd_(fd) {}

private:
    OwnedFd fd_;
};

// Execute bits wherever read is allowed (the umask already shaped the read bits) for a regular
// file that begins with an ELF header or "#!"; anything else is left as it is.
void MakeProgramExecutable(int at, const std::string& name) {
    OwnedFd fd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    char head[4] = {};
    ssize_t n;
    do {
        n = ::pread(fd.Get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    const bool elf = n == 4 && std::memcmp(head, "\177ELF", 4) == 0;
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script) return;
    const mode_t mode = st.st_mode & 07777;
    ::fchmod(fd.Get(), mode | ((mode & 0444) >> 2));
}

std::optional<LocalTime> LocalTimeOf(time_t seconds) {
    struct tm tm {};
    if (::localtime_r(&seconds, &tm) == nullptr) return std::nullopt;
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// One "/" for every run of them, and none at the end (but for "/" itself).
std::string Tidy(const std::string& native) {
    std::string tidy;
    for (char c : native)
        if (c != '/' || tidy.empty() || tidy.back() != '/') tidy += c;
    return WithoutTrailingSlash(tidy);
}

}  // namespace

// Where an operation on a path acts: the folder holding the path's last component, and that
// component. Below a write root the folder has been reached from the root without following a
// link on the way (folder holds it); elsewhere the kernel resolves the whole path as usual (at
// is AT_FDCWD and name the path itself).
struct Place {
    OwnedFd folder;
    int at = AT_FDCWD;
    std::string name;
};

namespace {

// nullopt, with errno set, when the folder cannot be reached that way (a link or something
// other than a folder on the way, a ".." level, nothing there).
std::optional<Place> Locate(const std::vector<std::string>& roots, const std::string& native) {
    const std::string path = Tidy(native);
    // The outermost root: below it nothing may be a link, the roots inside it included.
    const std::string* root = nullptr;
    for (const std::string& candidate : roots)
        if (path.size() > candidate.size() && path.starts_with(candidate) &&
            (root == nullptr || candidate.size() < root->size()))
            root = &candidate;
    Place place;
    if (root == nullptr) {
        place.name = native;
        return place;
    }
    const std::size_t slash = path.rfind('/');
    place.name = path.substr(slash + 1);
    if (place.name == "." || place.name == "..") {
        errno = EXDEV;
        return std::nullopt;
    }
    OwnedFd base(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.Valid()) return std::nullopt;
    const std::string between =
        slash + 1 > root->size() ? path.substr(root->size(), slash - root->size()) : "";
    place.folder = between.empty() ? std::move(base) : OpenFolderBeneath(base.Get(), between);
    if (!place.folder.Valid()) return std::nullopt;
    place.at = place.folder.Get();
    return place;
}

}  // namespace

void PosixFileSystem::SetWriteRoots(const std::vector<std::string>& folders) {
    roots_.clear();
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::string root = Tidy(NativePath(folder));
        if (root.back() != '/') root += '/';
        roots_.push_back(root);
    }
}

// The place of a path that an operation changes.
std::optional<Place> PosixFileSystem::Find(const std::string& path) {
    return Locate(roots_, WithoutTrailingSlash(NativePath(path)));
}

std::string PosixFileSystem::NativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

bool PosixFileSystem::FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(WithoutTrailingSlash(NativePath(path)).c_str(), &st) == 0;
}

bool PosixFileSystem::CreateDirectory(const std::string& path) {
    auto place = Find(path);
    return place && ::mkdirat(place->at, place->name.c_str(), 0777) == 0;
}

bool PosixFileSystem::RemoveDirectory(const std::string& path) {
    auto place = Find(path);
    return place && ::unlinkat(place->at, place->name.c_str(), AT_REMOVEDIR) == 0;
}

bool PosixFileSystem::DeleteFile(const std::string& path) {
    auto place = Find(path);
    struct stat st {};
    if (!place || ::fstatat(place->at, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(place->at, place->name.c_str(), 0) == 0;
}

// The replaced file's permission bits (execute bits above all) carry over to the new file, as
// a replaced file keeps its attributes on Windows; a new file made read-only before the
// replace stays read-only. A file new to its place that is a program (an ELF file or a "#!"
// script) gets the execute bits, so that it can be started.
bool PosixFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
    auto source = Find(from);
    auto target = Find(to);
    if (!source || !target) return false;
    struct stat old {};
    if (::fstatat(target->at, target->name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        struct stat incoming {};
        if (S_ISREG(old.st_mode) &&
            ::fstatat(source->at, source->name.c_str(), &incoming, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(incoming.st_mode)) {
            mode_t mode = old.st_mode & 07777;
            if ((incoming.st_mode & S_IWUSR) == 0) mode &= ~mode_t{0222};
            if (mode != (incoming.st_mode & 07777))
                ::fchmodat(source->at, source->name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
        }
    } else if (errno == ENOENT) {
        MakeProgramExecutable(source->at, source->name);
    }
    return ::renameat(source->at, source->name.c_str(), target->at, target->name.c_str()) == 0;
}

// Like the Windows call: the destination is overwritten and takes the source's permissions
// and last-write time.
bool PosixFileSystem::CopyFile(const std::string& from, const std::string& to) {
    OwnedFd in(::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto place = Find(to);
    OwnedFd out(place ? OpenPlainFileForWriting(place->at, place->name, false, false) : -1);
    struct stat target {};
    if (!out.Valid() || ::fstat(out.Get(), &target) != 0) return false;
    // Truncating a file onto itself would destroy it.
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return false;
    if (target.st_size > 0 && ::ftruncate(out.Get(), 0) != 0) return false;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (!WriteAll(out.Get(), buffer, static_cast<std::size_t>(n))) return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::fchmod(out.Get(), st.st_mode & 07777);
    ::futimens(out.Get(), times);
    return out.Close();
}

// A rename that replaces nothing, of a plain file with no further names: the caller copies
// instead when the two names are on different file systems (EXDEV) or the system cannot refuse
// to replace (EINVAL).
bool PosixFileSystem::MoveWithinVolume(const std::string& from, const std::string& to) {
    auto source = Find(from);
    auto target = Find(to);
    struct stat st {};
    if (!source || !target ||
        ::fstatat(source->at, source->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    return ::renameat2(source->at, source->name.c_str(), target->at, target->name.c_str(),
                       RENAME_NOREPLACE) == 0;
}

// The kernel copies without the bytes passing through the program (copy_file_range); where it
// cannot (another file system on an older kernel, a file system without support) the bytes go
// through a large buffer instead.
void PosixFileSystem::CopyContents(const std::string& from, const std::string& to,
                                   const std::function<void(std::uint64_t copied)>& progress) {
    constexpr std::size_t kKernelChunk = std::size_t{4} << 20;
    constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    const std::string source = NativePath(from);
    const std::string target = WithoutTrailingSlash(NativePath(to));
    OwnedFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw std::runtime_error(ErrorText("Cannot open", source, errno));
    auto place = Find(to);
    OwnedFd out(place ? OpenPlainFileForWriting(place->at, place->name, false, true) : -1);
    if (!out.Valid()) throw std::runtime_error(ErrorText("Cannot create", target, errno));

    std::uint64_t copied = 0;
    bool kernel = true;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernel) {
            n = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, kKernelChunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && copied == 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                 errno == EBADF)) {
                kernel = false;
                continue;
            }
            if (n < 0) throw std::runtime_error(ErrorText("Cannot write", target, errno));
        } else {
            if (buffer.empty()) buffer.resize(kBufferSize);
            n = ::read(in.Get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error(ErrorText("Cannot read", source, errno));
            if (n > 0 && !WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(n)))
                throw std::runtime_error(ErrorText("Cannot write", target, errno));
        }
        if (n == 0) break;
        copied += static_cast<std::uint64_t>(n);
        if (progress) progress(copied);
    }
    if (!out.Close()) throw std::runtime_error(ErrorText("Cannot write", target, errno));
}

// Below a write root the folder itself must not be a link either.
std::optional<std::vector<DirEntry>> PosixFileSystem::ListDirectory(const std::string& path) {
    auto place = Find(path);
    if (!place) return std::nullopt;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (place->folder.Valid() ? O_NOFOLLOW : 0);
    OwnedFd fd(::openat(place->at, place->name.c_str(), flags));
    std::unique_ptr<DIR, DirCloser> dir(fd.Valid() ? ::fdopendir(fd.Get()) : nullptr);
    if (!dir) return std::nullopt;
    fd.Release();
    std::vector<DirEntry> entries;
    errno = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed meanwhile
            return std::nullopt;
        }
        entries.push_back({name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
        errno = 0;
    }
    if (errno != 0) return std::nullopt;
    return entries;
}

// A folder reports only kAttrDirectory: Windows does not honour read-only on folders, and
// taking a folder's write bit away would stop files being created in it.
// A dangling link reports the link itself (archive), as Windows does.
std::optional<std::uint32_t> PosixFileSystem::GetAttributes(const std::string& path) {
    std::string native = NativePath(path);
    struct stat st {};
    // The entry itself first: one query answers for a file, a folder or nothing at all; only
    // a link needs the second, for what it leads to.
    if (::lstat(WithoutTrailingSlash(native).c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(native.c_str(), &target) == 0) st = target;
    }
    if (S_ISDIR(st.st_mode)) return kAttrDirectory;
    std::uint32_t attributes = kAttrArchive;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
    return attributes;
}

// A link is left as it is, and so is what it leads to: the file whose mode would change is not
// the one the name stands for.
bool PosixFileSystem::SetAttributes(const std::string& path, std::uint32_t attributes) {
    auto place = Find(path);
    struct stat st {};
    if (!place || ::fstatat(place->at, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(st.st_mode))
        return false;
    if (S_ISDIR(st.st_mode)) return true;
    const mode_t current = st.st_mode & 07777;
    const mode_t mode =
        (attributes & kAttrReadOnly) ? (current & ~mode_t{0222}) : (current | S_IWUSR);
    return mode == current ||
           ::fchmodat(place->at, place->name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<LocalTime> PosixFileSystem::GetLastWriteTime(const std::string& path) {
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0) return std::nullopt;
    return LocalTimeOf(st.st_mtim.tv_sec);
}

bool PosixFileSystem::SetLastWriteTime(const std::string& path, const LocalTime& time) {
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 ||
        time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 59)
        return false;
    struct tm tm {};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    tm.tm_isdst = -1;  // let the zone rules decide
    errno = 0;
    time_t seconds = ::mktime(&tm);
    if (seconds == static_cast<time_t>(-1) && errno != 0) return false;
    if (tm.tm_mday != time.day) return false;  // a day the month does not have (30 February)
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    auto place = Find(path);
    return place && ::utimensat(place->at, place->name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::uint64_t> PosixFileSystem::FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

std::optional<FileStat> StatOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::nullopt;
    FileStat result;
    result.isFile = S_ISREG(st.st_mode);
    result.isDirectory = S_ISDIR(st.st_mode);
    if (result.isFile) result.size = static_cast<std::uint64_t>(st.st_size);
    result.lastWrite = LocalTimeOf(st.st_mtim.tv_sec);
    return result;
}

}  // namespace

std::optional<FileStat> PosixFileSystem::Stat(const std::string& path) {
    struct stat st {};
    if (::stat(NativePath(path).c_str(), &st) != 0) return std::nullopt;
    return StatOf(st);
}

void PosixFileSystem::StatEach(
    const std::string& folder, std::size_t count,
    const std::function<const std::string&(std::size_t)>& name,
    const std::function<void(std::size_t, const std::optional<FileStat>&)>& found) {
    const bool isFolder = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    OwnedFd dir(isFolder ? ::open(NativePath(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : -1);
    std::string native;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& relative = name(i);
        // Without the folder, or for a name that leads out of it by itself, the whole path.
        if (!dir.Valid() || relative.empty() || relative.front() == '\\' ||
            relative.front() == '/') {
            found(i, Stat(folder + relative));
            continue;
        }
        native.assign(relative);
        for (char& c : native)
            if (c == '\\') c = '/';
        struct stat st {};
        if (::fstatat(dir.Get(), native.c_str(), &st, 0) != 0)
            found(i, std::nullopt);
        else
            found(i, StatOf(st));
    }
}

std::unique_ptr<IReadStream> PosixFileSystem::OpenReadPlain(const std::string& path) {
    const std::string native = WithoutTrailingSlash(NativePath(path));
    auto place = Find(path);
    // Not blocking, so that a pipe planted under the name cannot hold the program at the open.
    OwnedFd fd(place ? ::openat(place->at, place->name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                            : -1);
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd.Get(), F_SETFL, 0) != 0)
        return nullptr;
    return std::make_unique<FdReadStream>(fd.Release(), native);
}

std::unique_ptr<IReadStream> PosixFileSystem::OpenRead(const std::string& path) {
    std::string native = NativePath(path);
    OwnedFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::make_unique<FdReadStream>(fd.Release(), native);
}

std::unique_ptr<IWriteStream> PosixFileSystem::OpenWrite(const std::string& path, bool append) {
    std::string native = WithoutTrailingSlash(NativePath(path));
    int fd = CreateForWriting(path, append);
    if (fd < 0) return nullptr;
    return std::make_unique<FdWriteStream>(fd, native);
}

int PosixFileSystem::CreateForWriting(const std::string& path, bool append) {
    auto place = Find(path);
    return place ? OpenPlainFileForWriting(place->at, place->name, append, !append) : -1;
}

std::unique_ptr<IWriteStream> PosixFileSystem::OpenWriteFollowingLink(const std::string& path,
                                                                      bool append) {
    std::string native = NativePath(path);
    auto place = Find(path);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = place ? ::openat(place->at, place->name.c_str(), flags, 0666) : -1;
    if (fd < 0) return nullptr;
    return std::make_unique<FdWriteStream>(fd, native);
}

// The lock file is made readable by its owner only: whoever can open it can hold the lock and
// keep every run waiting. One already there (made by an administrator for a folder the run
// cannot write to) is used read-only when it cannot be opened for writing. One that others may
// open is closed to them again by its owner; another user's such file is refused. The
// descriptor is closed on exec, so a program started from this one never inherits the lock.
LockAttempt PosixFileSystem::LockFile(const std::string& path, int waitSeconds) {
    auto place = Find(path);
    if (!place) return {};
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    OwnedFd fd(::openat(place->at, place->name.c_str(), O_RDWR | O_CREAT | common, 0600));
    if (!fd.Valid() && (errno == EACCES || errno == EROFS))
        fd.Reset(::openat(place->at, place->name.c_str(), O_RDONLY | common));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return {};
    if ((st.st_mode & 077) != 0 && (st.st_uid != ::geteuid() || ::fchmod(fd.Get(), 0600) != 0))
        return {};
    struct timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += std::max(waitSeconds, 0);
    for (;;) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
            return {LockOutcome::Held, std::make_unique<FlockLock>(fd.Release())};
        if (errno != EWOULDBLOCK && errno != EINTR) return {};
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return {LockOutcome::Busy, nullptr};
        const struct timespec pause { 0, 200'000'000 };
        ::nanosleep(&pause, nullptr);
    }
}

namespace {

// The names in the folder at fd, "." and ".." left out; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> NamesIn(int fd) {
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    if (errno != 0) return std::nullopt;
    return names;
}

constexpr int kDeepestLevel = 64;

// Everything below the folder is this user's, none of it a link, and nothing in it can be
// written by anyone else: nobody else can have put or changed anything there.
bool OnlyOwnEntries(int folder, uid_t user, int level) {
    const auto names = NamesIn(folder);
    if (!names || level > kDeepestLevel) return false;
    for (const std::string& name : *names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != user ||
            S_ISLNK(st.st_mode) || (st.st_mode & 022) != 0)
            return false;
        if (!S_ISDIR(st.st_mode)) continue;
        OwnedFd sub(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.Valid() || !OnlyOwnEntries(sub.Get(), user, level + 1)) return false;
    }
    return true;
}

// Removes name in the folder at with everything below it; a link is removed as itself, never
// followed. What cannot be removed stays.
void RemoveTree(int at, const std::string& name, int level) {
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(at, name.c_str(), 0);
        return;
    }
    OwnedFd sub(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.Valid() && level < kDeepestLevel)
        if (const auto names = NamesIn(sub.Get()))
            for (const std::string& child : *names) RemoveTree(sub.Get(), child, level + 1);
    ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

// The folder name in at is a folder of this user's; it is opened without following a link.
OwnedFd OpenOwnFolder(int at, const std::string& name, struct stat& st) {
    OwnedFd dir(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Valid() || ::fstat(dir.Get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        dir.Reset();
    return dir;
}

}  // namespace

// A folder of this user's that others could use (open to them, or holding anything of
// theirs, a link or something they may write) may hold what someone else put there for the run
// to use: it is closed, moved aside under a new name and removed, and a new empty folder takes
// its place. Nobody but this user can then have anything in it, nor hold a way into it.
bool PosixFileSystem::EnsurePrivateDirectory(const std::string& path) {
    const std::string native = WithoutTrailingSlash(NativePath(path));
    const std::size_t slash = native.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    OwnedFd up(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!up.Valid() || name.empty() || name == "." || name == "..") return false;
    if (::mkdirat(up.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // Opened without following a link, so that the checks and the repair below act on the
    // folder itself and never on what a link points to.
    struct stat st {};
    OwnedFd dir = OpenOwnFolder(up.Get(), name, st);
    if (!dir.Valid()) return false;
    if ((st.st_mode & 07777) == 0700 && OnlyOwnEntries(dir.Get(), st.st_uid, 0)) return true;

    if (::fchmod(dir.Get(), 0700) != 0) return false;
    std::string aside;
    for (int attempt = 0; attempt < 100 && aside.empty(); ++attempt) {
        const std::string candidate =
            name + "-old-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::renameat2(up.Get(), name.c_str(), up.Get(), candidate.c_str(), RENAME_NOREPLACE) == 0)
            aside = candidate;
        else if (errno != EEXIST)
            return false;
    }
    if (aside.empty()) return false;
    RemoveTree(up.Get(), aside, 0);
    if (::mkdirat(up.Get(), name.c_str(), 0700) != 0) return false;
    dir = OpenOwnFolder(up.Get(), name, st);
    return dir.Valid() && ((st.st_mode & 07777) == 0700 || ::fchmod(dir.Get(), 0700) == 0);
}

// The same folder is the same device and inode, whatever the path's spelling or links. A
// folder that does not exist is not the other one.
bool PosixFileSystem::SameFolder(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(NativePath(a).c_str(), &first) == 0 &&
           ::stat(NativePath(b).c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
           S_ISDIR(second.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace vantorell::platform::posix
