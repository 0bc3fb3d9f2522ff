// Files and folders on Linux.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

struct Place;

// Windows attributes are mapped onto the mode bits: read-only is a missing owner write bit,
// a folder reports kAttrDirectory, everything else kAttrArchive. Hidden and system are not kept.
class PosixFileSystem : public IFileSystem {
public:
    bool FileExists(const std::string& path) override;
    bool DirectoryExists(const std::string& path) override;
    bool EntryExists(const std::string& path) override;
    bool CreateDirectory(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    bool CopyFile(const std::string& from, const std::string& to) override;
    bool MoveWithinVolume(const std::string& from, const std::string& to) override;
    void CopyContents(const std::string& from, const std::string& to,
                      const std::function<void(std::uint64_t copied)>& progress) override;
    std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path) override;
    std::optional<std::uint32_t> GetAttributes(const std::string& path) override;
    bool SetAttributes(const std::string& path, std::uint32_t attributes) override;
    std::optional<LocalTime> GetLastWriteTime(const std::string& path) override;
    bool SetLastWriteTime(const std::string& path, const LocalTime& time) override;
    std::optional<std::uint64_t> FileSize(const std::string& path) override;
    std::optional<FileStat> Stat(const std::string& path) override;
    // Opens the folder once and looks each name up from it.
    void StatEach(
        const std::string& folder, std::size_t count,
        const std::function<const std::string&(std::size_t)>& name,
        const std::function<void(std::size_t, const std::optional<FileStat>&)>& found) override;
    std::unique_ptr<IReadStream> OpenRead(const std::string& path) override;
    std::unique_ptr<IReadStream> OpenReadPlain(const std::string& path) override;
    std::unique_ptr<IWriteStream> OpenWrite(const std::string& path, bool append) override;
    std::unique_ptr<IWriteStream> OpenWriteFollowingLink(const std::string& path,
                                                         bool append) override;
    LockAttempt LockFile(const std::string& path, int waitSeconds) override;
    bool EnsurePrivateDirectory(const std::string& path) override;
    std::string NativePath(const std::string& path) override;
    bool SameFolder(const std::string& a, const std::string& b) override;
    void SetWriteRoots(const std::vector<std::string>& folders) override;

    // A plain file created or truncated (append: opened at its end) for writing as OpenWrite
    // opens it; the descriptor, or -1 with errno. For the archive reader.
    int CreateForWriting(const std::string& path, bool append);

private:
    std::optional<Place> Find(const std::string& path);

    std::vector<std::string> roots_;  // native, each ending with "/"
};

}  // namespace vantorell::platform::posix
