// Folder and server path texts.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell {

// Every "/" turned into "\"; an empty text stays empty; a trailing "\" is added when missing.
std::string IsDir(const std::string& path);
// Every "\" turned into "/".
std::string LinDir(const std::string& path);
// A path text with the separators the system itself writes ("/opt/lumidor/" on Linux,
// "C:\Lumidor\" on Windows), for texts that people read and edit; empty stays empty.
std::string NativeSeparators(platform::IFileSystem& fs, const std::string& path);

}  // namespace vantorell
