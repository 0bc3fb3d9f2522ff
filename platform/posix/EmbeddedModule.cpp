/*
 * Copies a shared object's bytes into an anonymous memory file and loads it with dlopen through
 * that descriptor's /proc path. Symbol then looks names up in the resulting handle. Construction
 * either leaves a loaded handle or throws, and this class never calls dlclose.
 */
#include "platform/posix/EmbeddedModule.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vantorell::platform::posix {

EmbeddedModule::EmbeddedModule(const unsigned char* bytes, std::size_t size, const char* name) {
    // MFD_CLOEXEC keeps the memory file from passing to programs started later.
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever; errno is
        // saved because close may change it.
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error(std::string("memfd write: ") + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // The loader opens the file again through /proc; the descriptor can go once it has.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not at a
    // first call.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle_) {
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("dlopen ") + name + ": " + (why ? why : "?"));
    }
}

void* EmbeddedModule::Symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    // A symbol whose address is null is also reported as missing.
    if (!address) throw std::runtime_error(std::string("dlsym ") + name + ": missing");
    return address;
}

}  // namespace vantorell::platform::posix
