/*
 * Answers environment queries on Linux by mapping the Windows variable names the program asks for
 * onto POSIX sources; every other name is read with getenv. The program's path comes from the
 * constructor, or from /proc/self/exe on first use, and is then kept. ProgramFolder is derived
 * from that path.
 */
#include "platform/posix/PosixEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/Text.h"
#include "platform/posix/PosixHostInfo.h"

namespace vantorell::platform::posix {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to an empty value both give "".
    return value ? value : "";
}

std::string ReadLink(const char* path) {
    std::vector<char> buffer(256);
    for (;;) {
        // readlink adds no terminator and truncates silently, so a result that fills the buffer
        // may be cut off. The buffer doubles (256, 512, …) until the result is shorter; a failure
        // gives "".
        ssize_t n = ::readlink(path, buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

PosixEnvironment::PosixEnvironment(std::string programFile)
    : programFile_(std::move(programFile)) {}

std::string PosixEnvironment::GetVariable(const std::string& name) {
    if (SameText(name, "TEMP")) {
        // An empty TEMP falls through to TMPDIR.
        for (const char* candidate : {"TEMP", "TMPDIR"}) {
            std::string value = Variable(candidate);
            if (!value.empty()) return value;
        }
        return "/tmp";
    }
    if (SameText(name, "WINDIR")) return {};
    if (SameText(name, "computername")) return HostName();
    if (SameText(name, "username")) return LoginName();
    return Variable(name.c_str());
}

std::string PosixEnvironment::ProgramFile() {
    // Read once: the running program's path is the one it was started from, as on Windows,
    // even when the file is renamed or replaced later in the run.
    if (programFile_.empty()) programFile_ = ReadLink("/proc/self/exe");
    return programFile_;
}

std::string PosixEnvironment::ProgramFolder() {
    std::string file = ProgramFile();
    auto slash = file.rfind('/');
    // "/usr/bin/app" gives "/usr/bin/"; a path with no slash, such as an empty one, gives "./".
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

}  // namespace vantorell::platform::posix
