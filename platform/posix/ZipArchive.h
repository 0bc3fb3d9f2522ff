// ZIP extraction through libzip (the publisher writes archives: publish/ZipWriter.h).
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

// Entry names are read as UTF-8 when the archive flags them so, otherwise as code page 852 (the
// OEM code page of Polish Windows systems).
// "\" in entry names counts as a folder separator. Every entry is checked before anything is
// written. Entries that the archive marks as executable (Unix mode) are written executable.
class ZipArchive : public IArchive {
public:
    ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                             std::vector<std::string>* extracted = nullptr) override;
};

}  // namespace vantorell::platform::posix
