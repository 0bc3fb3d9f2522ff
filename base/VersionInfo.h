// The string values of a program file's version resource (PE files), and the version a program
// file carries.
#pragma once

#include <string>

#include "platform/Platform.h"

// A Linux program file has no version resource: its version text is built in after these bytes
// and ends with a zero byte. A macro rather than a constant, so that only the marker itself puts
// these bytes followed by a version into the program file.
#define VANTORELL_VERSION_MARKER "VANTORELL_PROGRAM_VERSION="

namespace vantorell {

// The value of the string named key ("ProductVersion", ...) in the string table that the
// file's first translation names, as UTF-8. Empty when the file is missing, is not a PE file,
// has no version resource or no such string.
std::string GetVersionInfoString(platform::IFileSystem& fs, const std::string& fileName,
                                 const std::string& key);

// The version text that a program file carries: a Windows program's "ProductVersion", a Linux
// program's marker. Empty when it carries none, or more than one marker with different texts.
std::string CarriedProgramVersion(platform::IFileSystem& fs, const std::string& fileName);

}  // namespace vantorell
