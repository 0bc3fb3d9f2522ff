// The string values of a program file's version resource (PE files).
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell {

// The value of the string named key ("ProductVersion", ...) in the string table that the
// file's first translation names, as UTF-8. Empty when the file is missing, is not a PE file,
// has no version resource or no such string.
std::string GetVersionInfoString(platform::IFileSystem& fs, const std::string& fileName,
                                 const std::string& key);

}  // namespace vantorell
