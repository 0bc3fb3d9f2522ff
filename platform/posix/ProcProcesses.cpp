/*
 * Implements the process queries by walking the numeric entries of /proc and leaving out the
 * calling process. KillByName opens a pidfd on each candidate before reading its program name and
 * state, then sends SIGKILL through it. IsFileInUse compares a file's device and inode with each
 * process's program file, memory maps and open descriptors. StartCommandFile forks twice so the
 * shell script runs detached in its own session, and learns through a close-on-exec pipe whether
 * exec succeeded.
 */
#include "platform/posix/ProcProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/posix/OwnedFd.h"

namespace vantorell::platform::posix {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Backslashes become slashes, so "a\b" is looked up as "a/b".
std::string NativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool AllDigits(const char* text) {
    // Entries such as "self", "." and "" are rejected, leaving only process ids or descriptor
    // numbers.
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Numeric entries of a /proc folder: the processes, or the descriptors of one.
std::vector<std::string> NumericEntries(const std::string& folder) {
    std::vector<std::string> names;
    Dir dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get()))
        if (AllDigits(entry->d_name)) names.emplace_back(entry->d_name);
    return names;
}

std::vector<std::string> OtherProcesses() {
    const std::string self = std::to_string(::getpid());
    auto pids = NumericEntries("/proc");
    // Leaving out our own id keeps the caller from killing itself or counting its own open files.
    std::erase(pids, self);
    return pids;
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // A link that fills the whole buffer may have been cut short, so it is refused rather than
    // returned truncated.
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    return target;
}

std::string DropDeletedMark(std::string path) {
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel appends this mark to a link whose target file has been unlinked.
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

std::optional<std::string> ProgramName(const std::string& pid) {
    if (auto exe = ReadLink("/proc/" + pid + "/exe")) {
        const std::string path = DropDeletedMark(*exe);
        // With no '/' rfind gives npos, and npos + 1 wraps to 0, keeping the whole string.
        return path.substr(path.rfind('/') + 1);
    }
    // comm holds the short command name and is read only when the exe link cannot be read.
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    if (!std::getline(comm, name)) return std::nullopt;
    return name;
}

// A zombie has already ended; only its exit status waits for its parent.
bool HasEnded(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // A stat file that cannot be read means the process is gone, which counts as ended.
    if (!std::getline(stat, line)) return true;
    // The name in parentheses may itself hold ')' or spaces, so the state is taken after the last
    // ')': in "12 (a) b) S 1" line[close + 2] is 'S'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X';
}

bool SameAsciiText(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// A handle taken before the process is looked at pins it: the signal cannot reach a newcomer
// that took over its number in between. Without a pidfd the number has to do.
class ProcessHandle {
public:
    // errno is read right after pidfd_open; only ESRCH marks the handle unusable, while other
    // failures fall back to killing by number.
    explicit ProcessHandle(const std::string& pid)
        : id_(static_cast<pid_t>(std::stol(pid))),
          pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, id_, 0))),
          usable_(pidfd_.Valid() || errno != ESRCH) {}

    bool Usable() const { return usable_; }  // false when the process is gone already

    bool Kill() const {
        const long done = pidfd_.Valid()
                              ? ::syscall(SYS_pidfd_send_signal, pidfd_.Get(), SIGKILL, nullptr, 0)
                              : ::kill(id_, SIGKILL);
        return done == 0 || errno == ESRCH;  // ended meanwhile: ended all the same
    }

private:
    pid_t id_;
    OwnedFd pidfd_;
    bool usable_;
};

bool SameFile(const std::string& path, const struct stat& file) {
    struct stat st {};
    // Device and inode together identify a file, so any path or hard link to it matches.
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Lines of /proc/PID/maps: "address perms offset major:minor inode   path".
bool MapsFile(const std::string& pid, const struct stat& file) {
    std::ifstream maps("/proc/" + pid + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string address, perms, offset, device;
        unsigned long long inode = 0;
        if (!(fields >> address >> perms >> offset >> device >> inode) || inode != file.st_ino)
            continue;
        unsigned int major = 0, minor = 0;
        // The device field is hexadecimal major:minor, so "08:01" is compared as makedev(8, 1).
        if (std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2 &&
            ::makedev(major, minor) == file.st_dev)
            return true;
        // Stacked file systems (overlayfs) report the device underneath; ask the path itself.
        std::string mapped;
        // The path is the rest of the line after the inode, with any spaces inside it kept.
        std::getline(fields >> std::ws, mapped);
        if (!mapped.empty() && SameFile(DropDeletedMark(mapped), file)) return true;
    }
    return false;
}

bool HoldsOpen(const std::string& pid, const struct stat& file) {
    const std::string folder = "/proc/" + pid + "/fd/";
    // Each fd entry is a link that stat follows to the open file; a folder that cannot be listed
    // yields no entries.
    for (const auto& fd : NumericEntries(folder))
        if (SameFile(folder + fd, file)) return true;
    return false;
}

void WriteErrno(int fd) {
    // errno is saved first so the parent receives the error of the call that failed.
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
}

}  // namespace

bool ProcProcesses::KillByName(const std::string& name) {
    bool result = false;
    for (const auto& pid : OtherProcesses()) {
        // The handle is taken before the name and state are read, so the kill reaches the process
        // that was checked.
        const ProcessHandle process(pid);
        if (!process.Usable()) continue;
        const auto program = ProgramName(pid);
        if (!program || !SameAsciiText(*program, name) || HasEnded(pid)) continue;
        // result holds only the outcome of the last kill, and stays false when nothing matches.
        result = process.Kill();
    }
    return result;
}

bool ProcProcesses::IsFileInUse(const std::string& path) {
    struct stat file {};
    // A path that cannot be stat'ed counts as not in use.
    if (::stat(NativePath(path).c_str(), &file) != 0) return false;
    for (const auto& pid : OtherProcesses()) {
        if (SameFile("/proc/" + pid + "/exe", file) || MapsFile(pid, file) || HoldsOpen(pid, file))
            return true;
    }
    return false;
}

bool ProcProcesses::StartCommandFile(const std::string& path) {
    const std::string file = NativePath(path);
    if (::access(file.c_str(), R_OK) != 0) return false;
    // Everything the children need is ready before fork: after it only async-signal-safe
    // calls are allowed, since other threads may hold locks.
    const char* const argv[] = {"/bin/sh", "--", file.c_str(), nullptr};
    int pipeFds[2];
    // O_CLOEXEC lets a successful exec close the write end, so the parent's read sees end of file;
    // each failure path writes errno first.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    OwnedFd readEnd(pipeFds[0]);
    OwnedFd writeEnd(pipeFds[1]);

    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        // The first child exits right after this fork, so the parent's waitpid returns at once and
        // the grandchild is left without a parent.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) WriteErrno(writeEnd.Get());
            ::_exit(0);
        }
        // The signal mask and an ignored SIGPIPE survive exec, so both are reset before the script
        // starts.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) {
            WriteErrno(writeEnd.Get());
            ::_exit(127);
        }
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // When descriptors 0 to 2 were closed, open may return one of them, which must then stay
        // open.
        if (null > 2) ::close(null);
        // Nothing else of ours (sockets, files) lives on in the started program.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(argv[0], const_cast<char* const*>(argv));
        // Reached only when execv fails; 127 is the shell's status for a command that could not
        // run.
        WriteErrno(writeEnd.Get());
        ::_exit(127);
    }
    // Closing the parent's write end is needed, or its own copy would keep the read below from
    // ever reaching end of file.
    writeEnd.Reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe reaches its end without data once exec has closed the grandchild's copy.
    int error = 0;
    ssize_t n = 0;
    while ((n = ::read(readEnd.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // n == 0 is end of file with no errno written, so the start succeeded; data or a read error
    // means failure.
    return n == 0;
}

}  // namespace vantorell::platform::posix
