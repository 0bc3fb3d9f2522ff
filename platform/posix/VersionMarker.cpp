#include "platform/posix/VersionMarker.h"

#include "BuildConfig.h"

namespace vantorell::platform::posix {

extern const char kVersionMarker[];
const char kVersionMarker[] = VANTORELL_VERSION_MARKER VANTORELL_VERSION_TEXT;

std::string EmbeddedVersion() {
    // Read through a volatile pointer: the compiler must not fold the text into a copy of its
    // own, which would leave the marker in the file without any effect on the program.
    const char* volatile marker = kVersionMarker;
    return std::string(marker + sizeof(VANTORELL_VERSION_MARKER) - 1);
}

}  // namespace vantorell::platform::posix
