// The program's own version in its Linux program file. An ELF file has no version resource, so
// the version text is built in as a marker that vantorell-publish finds in the file without
// running the program: the bytes of VANTORELL_VERSION_MARKER, the version text, a zero byte.
#pragma once

#include <string>

#include "base/VersionInfo.h"  // VANTORELL_VERSION_MARKER

namespace vantorell::platform::posix {

// The version text of the marker built into this program, read from the marker itself: the
// version that the program file carries is the one the program runs as.
std::string EmbeddedVersion();

}  // namespace vantorell::platform::posix
