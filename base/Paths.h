// Folder and server path texts.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell {

// A folder in the core's form ("IsDir"): every "/" turned into "\" and a trailing "\" added when
// missing; an empty text stays empty.
std::string FolderPath(const std::string& path);
// Every "\" turned into "/".
std::string LinDir(const std::string& path);
// A path text with the separators the system itself writes ("/opt/lumidor/" on Linux,
// "C:\Lumidor\" on Windows), for texts that people read and edit; empty stays empty.
std::string NativeSeparators(platform::IFileSystem& fs, const std::string& path);

}  // namespace vantorell
