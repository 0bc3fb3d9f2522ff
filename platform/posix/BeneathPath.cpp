#include "platform/posix/BeneathPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vantorell::platform::posix {
namespace {

OwnedFd Walk(int base, const std::string& relative) {
    OwnedFd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!current.Valid()) return {};
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            errno = EXDEV;
            return {};
        }
        // With O_PATH a link is opened as itself rather than refused; the check below sees it.
        OwnedFd next(
            ::openat(current.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!next.Valid()) return {};
        if (::fstat(next.Get(), &st) != 0) return {};
        if (!S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            return {};
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

OwnedFd OpenFolderBeneath(int base, const std::string& relative, bool walk) {
    if (!relative.empty() && relative.front() == '/') {
        errno = EXDEV;
        return {};
    }
    if (!walk) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const char* path = relative.empty() ? "." : relative.c_str();
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, base, path, &how, sizeof how);
            if (fd >= 0) return OwnedFd(static_cast<int>(fd));
            // A rename elsewhere on the file system during the lookup: the kernel asks again.
            if (errno == EAGAIN) continue;
            // A kernel before 5.6, or a filter that forbids the call: the walk below.
            if (errno != ENOSYS && errno != EPERM) return {};
            break;
        }
        if (errno == EAGAIN) return {};
    }
    return Walk(base, relative);
}

}  // namespace vantorell::platform::posix
