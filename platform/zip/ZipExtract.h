// Extraction of a whole ZIP archive through libzip, shared by the platforms:
// the entry names are decoded and every entry is checked before anything is
// written; the platform supplies the folders, the files and the code page 852
// decoding.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell::platform::zip {

class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual bool Write(const char* data, std::size_t size) = 0;
    // Flushes and closes; false when the data could not be written.
    virtual bool Close() = 0;
};

class ExtractTarget {
public:
    virtual ~ExtractTarget() = default;
    // The archive's path as libzip opens it.
    virtual std::string ArchivePath(const std::string& archive) = 0;
    // Makes path (folders separated by "/") and every missing folder above it;
    // true when path is a folder afterwards.
    virtual bool CreateTree(const std::string& path) = 0;
    // Creates or truncates the file, never through a link; nullptr when it
    // cannot. executable: the archive marks the entry as a program (Unix mode).
    virtual std::unique_ptr<OutputFile> Create(const std::string& path, bool executable) = 0;
    virtual void Remove(const std::string& path) = 0;
    // An entry name stored without the UTF-8 flag, from code page 852 into UTF-8.
    virtual std::optional<std::string> FromCp852(const std::string& raw) = 0;
};

// Entry names are read as UTF-8 when the archive flags them so, otherwise as
// code page 852 (the OEM code page of Polish Windows systems); "\" in them
// counts as a folder separator. An entry that is absolute, has a drive or a
// ".." level, or is a link (Unix mode) is refused before anything is written.
// extracted receives the relative names written ("/"). An entry that states a
// size above the entry limit is refused before anything is written; one whose
// bytes pass a limit while they come out is removed and ends the extraction.
ExtractResult ExtractAll(ExtractTarget& target, const std::string& archive,
                         const std::string& folder, std::vector<std::string>* extracted,
                         const ExtractLimits& limits = {});

}  // namespace vantorell::platform::zip
