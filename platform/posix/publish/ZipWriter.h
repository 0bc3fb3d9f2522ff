// Writing ZIP archives through libzip: the publisher's packages and packed files.
#pragma once

#include <string>
#include <vector>

namespace vantorell::platform::posix {

struct ZipInput {
    std::string nameInArchive;  // "bin/x.dll" ("\" is stored as "/"); ending with "/": a folder
    std::string sourceFile;     // the file to store; unused for a folder
};

// Writes a new archive (replacing zipPath) with the inputs deflated, in the given order, their
// names flagged UTF-8 and their Unix permissions kept; false when anything fails, and then an
// existing zipPath is left as it was.
bool CreateZip(const std::string& zipPath, const std::vector<ZipInput>& inputs);

}  // namespace vantorell::platform::posix
