// Files and folders on Windows, through the wide-character calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

// Attributes are the file system's own. Last-write times are read and set in local time by the
// time-zone rules of that date, so a time set in winter reads back the same in summer.
class Win32FileSystem : public IFileSystem {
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
    std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path) override;
    std::optional<std::uint32_t> GetAttributes(const std::string& path) override;
    bool SetAttributes(const std::string& path, std::uint32_t attributes) override;
    std::optional<LocalTime> GetLastWriteTime(const std::string& path) override;
    bool SetLastWriteTime(const std::string& path, const LocalTime& time) override;
    std::optional<std::uint64_t> FileSize(const std::string& path) override;
    std::optional<FileStat> Stat(const std::string& path) override;
    std::unique_ptr<IReadStream> OpenRead(const std::string& path) override;
    std::unique_ptr<IWriteStream> OpenWrite(const std::string& path, bool append) override;
    std::unique_ptr<IWriteStream> OpenWriteFollowingLink(const std::string& path,
                                                         bool append) override;
    LockAttempt LockFile(const std::string& path, int waitSeconds) override;
    bool EnsurePrivateDirectory(const std::string& path) override;
    std::string NativePath(const std::string& path) override;
    bool SameFolder(const std::string& a, const std::string& b) override;
    // Below a root, every folder on the way to a path's last component is opened without
    // following a reparse point and held, not to be renamed or deleted, while the operation
    // runs: one that is a reparse point (a symbolic link, a junction, a mount point) fails it.
    void SetWriteRoots(const std::vector<std::string>& folders) override;
    // Runs act while the folders on the way to path are held as above; false without running
    // it when one of them is a reparse point. For the archive reader's own calls.
    bool WithSafeWay(const std::string& path, const std::function<bool()>& act);

private:
    std::vector<std::wstring> roots_;  // each ending with "\"
};

}  // namespace vantorell::platform::win32
