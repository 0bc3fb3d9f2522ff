// What the commands of vantorell-publish share: error kinds, checks of the texts that go into
// the server files, Windows-1250 output, and staging of outputs beside their targets.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorell::publish {

namespace fs = std::filesystem;

// Bad command line: the usage text follows the message.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad input or a failed step: the message alone.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses a text that cannot stand as one ";"-separated field of a Windows-1250 line: it holds
// ";" (when forbidSemicolon), a control character (line ends included) or a character that
// Windows-1250 lacks. what names the text in the message.
void CheckLineText(const std::string& what, const std::string& text, bool forbidSemicolon);

// A server folder name as it goes into the module lists and addresses: letters, digits, "-",
// "_" and "." only, not beginning with "."; "Vantorell" is the updater's own folder.
void CheckServerFolder(const std::string& folder);

// The lines in Windows-1250, each followed by CR LF. The texts must have passed CheckLineText.
std::string AnsiLines(const std::vector<std::string>& lines);
// Windows-1250 bytes as UTF-8.
std::string FromAnsi(const std::string& ansi);

std::string ReadFileBytes(const fs::path& path);                      // throws PublishError
void WriteFileBytes(const fs::path& path, const std::string& bytes);  // throws PublishError

// Modes that new files and folders get under the current umask (the staging calls create them
// private first).
mode_t PublicFileMode();
mode_t PublicFolderMode();

// A new hidden folder beside target, removed with everything in it unless committed. Commit
// puts it in place of target in one step (the previous target is removed afterwards).
class StagingFolder {
public:
    explicit StagingFolder(fs::path target);
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();
    const fs::path& Path() const { return path_; }
    void Commit();

private:
    fs::path target_;
    fs::path path_;
    bool committed_ = false;
};

// A new hidden file beside target (created empty, mode 0600), removed unless committed. Commit
// gives it mode (default: PublicFileMode) and renames it over target.
class StagingFile {
public:
    explicit StagingFile(fs::path target);
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    ~StagingFile();
    const fs::path& Path() const { return path_; }
    void Commit(mode_t mode = PublicFileMode());

private:
    fs::path target_;
    fs::path path_;
    bool committed_ = false;
};

// An existing folder or a clear error naming what it is for.
void RequireFolder(const fs::path& path, const std::string& what);

}  // namespace vantorell::publish
