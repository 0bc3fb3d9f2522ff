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
int OpenPlainFileForWriting(const std::string& native, bool append, bool truncate) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (append ? O_APPEND : 0);
    OwnedFd fd(::open(native.c_str(), flags, 0666));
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
void MakeProgramExecutable(const std::string& path) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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

}  // namespace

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
    return ::mkdir(NativePath(path).c_str(), 0777) == 0;
}

bool PosixFileSystem::RemoveDirectory(const std::string& path) {
    return ::rmdir(NativePath(path).c_str()) == 0;
}

bool PosixFileSystem::DeleteFile(const std::string& path) {
    std::string native = WithoutTrailingSlash(NativePath(path));
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(native.c_str()) == 0;
}

// The replaced file's permission bits (execute bits above all) carry over to the new file, as
// a replaced file keeps its attributes on Windows; a new file made read-only before the
// replace stays read-only. A file new to its place that is a program (an ELF file or a "#!"
// script) gets the execute bits, so that it can be started.
bool PosixFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
    std::string source = NativePath(from);
    std::string target = NativePath(to);
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0) {
        struct stat incoming {};
        if (S_ISREG(old.st_mode) && ::stat(source.c_str(), &incoming) == 0) {
            mode_t mode = old.st_mode & 07777;
            if ((incoming.st_mode & S_IWUSR) == 0) mode &= ~mode_t{0222};
            if (mode != (incoming.st_mode & 07777)) ::chmod(source.c_str(), mode);
        }
    } else if (errno == ENOENT) {
        MakeProgramExecutable(source);
    }
    return ::rename(source.c_str(), target.c_str()) == 0;
}

// Like the Windows call: the destination is overwritten and takes the source's permissions
// and last-write time.
bool PosixFileSystem::CopyFile(const std::string& from, const std::string& to) {
    OwnedFd in(::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    OwnedFd out(OpenPlainFileForWriting(NativePath(to), false, false));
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
    const std::string source = WithoutTrailingSlash(NativePath(from));
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    return ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD,
                       WithoutTrailingSlash(NativePath(to)).c_str(), RENAME_NOREPLACE) == 0;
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
    OwnedFd out(OpenPlainFileForWriting(target, false, true));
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

std::optional<std::vector<DirEntry>> PosixFileSystem::ListDirectory(const std::string& path) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(NativePath(path).c_str()));
    if (!dir) return std::nullopt;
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

bool PosixFileSystem::SetAttributes(const std::string& path, std::uint32_t attributes) {
    std::string native = NativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    const mode_t current = st.st_mode & 07777;
    const mode_t mode =
        (attributes & kAttrReadOnly) ? (current & ~mode_t{0222}) : (current | S_IWUSR);
    return mode == current || ::chmod(native.c_str(), mode) == 0;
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
    return ::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0;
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

std::unique_ptr<IReadStream> PosixFileSystem::OpenRead(const std::string& path) {
    std::string native = NativePath(path);
    OwnedFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::make_unique<FdReadStream>(fd.Release(), native);
}

std::unique_ptr<IWriteStream> PosixFileSystem::OpenWrite(const std::string& path, bool append) {
    std::string native = WithoutTrailingSlash(NativePath(path));
    int fd = OpenPlainFileForWriting(native, append, !append);
    if (fd < 0) return nullptr;
    return std::make_unique<FdWriteStream>(fd, native);
}

std::unique_ptr<IWriteStream> PosixFileSystem::OpenWriteFollowingLink(const std::string& path,
                                                                      bool append) {
    std::string native = NativePath(path);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<FdWriteStream>(fd, native);
}

// The lock file is made readable by its owner only: whoever can open it can hold the lock and
// keep every run waiting. One already there (made by an administrator for a folder the run
// cannot write to) is used read-only when it cannot be opened for writing. The descriptor is
// closed on exec, so a program started from this one never inherits the lock.
LockAttempt PosixFileSystem::LockFile(const std::string& path, int waitSeconds) {
    const std::string native = WithoutTrailingSlash(NativePath(path));
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    OwnedFd fd(::open(native.c_str(), O_RDWR | O_CREAT | common, 0600));
    if (!fd.Valid() && (errno == EACCES || errno == EROFS))
        fd.Reset(::open(native.c_str(), O_RDONLY | common));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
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

bool PosixFileSystem::EnsurePrivateDirectory(const std::string& path) {
    std::string native = WithoutTrailingSlash(NativePath(path));
    if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // Opened without following a link, so that the checks and the repair below act on the
    // folder itself and never on what a link points to.
    OwnedFd dir(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.Valid() || ::fstat(dir.Get(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // This user's own folder left open to others (by an older run or a umask) is closed again.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.Get(), 0700) != 0) return false;
    return true;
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
