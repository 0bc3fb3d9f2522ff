// ZIP extraction through libzip (the publisher writes archives: publish/ZipWriter.h).
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/posix/PosixFileSystem.h"

namespace vantorell::platform::posix {

// Entry names are read as UTF-8 when the archive flags them so, otherwise as code page 852 (the
// OEM code page of Polish Windows systems).
// "\" in entry names counts as a folder separator. Every entry is checked before anything is
// written. Entries that the archive marks as executable (Unix mode) are written executable.
// Folders and files are made through the file system given (below its write roots, never
// through a link on the way); without one, through a file system of its own with no roots.
class ZipArchive : public IArchive {
public:
    ZipArchive() : files_(&own_) {}
    explicit ZipArchive(PosixFileSystem& files) : files_(&files) {}
    ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                             std::vector<std::string>* extracted = nullptr,
                             const ExtractLimits& limits = {}) override;

private:
    PosixFileSystem own_;
    PosixFileSystem* files_;
};

}  // namespace vantorell::platform::posix
