// ZIP archives through libzip.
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

struct ZipInput {
    std::string nameInArchive;  // "bin/x.dll" ("\" is stored as "/"); ending with "/": a folder
    std::string sourceFile;     // the file to store; unused for a folder
};

// Writes a new archive (replacing zipPath) with the inputs deflated, in the given order, their
// names flagged UTF-8 and their Unix permissions kept; false when anything fails, and then an
// existing zipPath is left as it was.
bool CreateZip(const std::string& zipPath, const std::vector<ZipInput>& inputs);

}  // namespace vantorell::platform::posix
