// ZIP archives on Windows: the same extraction through libzip as on Linux
// (platform/zip/), written with the W functions.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

// Entry names are read as UTF-8 when the archive flags them so, otherwise as
// code page 852;
// "\" in them counts as a folder separator; every entry is checked before
// anything is written. A file is never written through a link (a reparse point)
// left in the folder; an existing file keeps its hidden and system attributes
// when it is replaced.
class ZipArchive : public IArchive {
public:
    ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                             std::vector<std::string>* extracted = nullptr) override;
};

}  // namespace vantorell::platform::win32
