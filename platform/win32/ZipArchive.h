// ZIP archives on Windows: the same extraction through libzip as on Linux
// (platform/zip/), written with the W functions.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/Win32FileSystem.h"

namespace vantorell::platform::win32 {

// Entry names are read as UTF-8 when the archive flags them so, otherwise as
// code page 852;
// "\" in them counts as a folder separator; every entry is checked before
// anything is written. A file is never written through a link (a reparse point)
// left in the folder; an existing file keeps its hidden and system attributes
// when it is replaced. Below the write roots of the file system given, no folder on the way is
// a reparse point (without one, a file system of its own with no roots).
class ZipArchive : public IArchive {
public:
    ZipArchive() : files_(&own_) {}
    explicit ZipArchive(Win32FileSystem& files) : files_(&files) {}
    ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                             std::vector<std::string>* extracted = nullptr,
                             const ExtractLimits& limits = {}) override;

private:
    Win32FileSystem own_;
    Win32FileSystem* files_;
};

}  // namespace vantorell::platform::win32
