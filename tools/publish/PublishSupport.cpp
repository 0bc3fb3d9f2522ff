/*
 * Implements the helpers the publish commands share: checks that a text can stand as a field of a
 * Windows-1250 server line, conversion of lines to and from that code page, file reads and writes
 * that throw PublishError, and staging. StagingFolder and StagingFile create a hidden sibling of
 * their target. The caller fills Path() and then calls Commit, which renames it into place. The
 * destructor removes anything that was not committed. Published files and folders get their modes
 * from the process umask.
 */
#include "tools/publish/PublishSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/Text.h"
#include "platform/posix/PosixPlatform.h"

namespace vantorell::publish {
namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

mode_t CurrentUmask() {
    // umask can only be read by setting it; the tool is single-threaded.
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// ".name.publish-XXXXXX" beside target, for mkstemp and mkdtemp.
std::string StagingPattern(const fs::path& target) {
    // Staying in the target's own parent keeps the final rename on one file system; for example,
    // target "srv/mod" gives "srv/.mod.publish-XXXXXX".
    return (target.parent_path() / ("." + target.filename().string() + ".publish-XXXXXX")).string();
}

}  // namespace

void CheckLineText(const std::string& what, const std::string& text, bool forbidSemicolon) {
    if (forbidSemicolon && text.find(';') != std::string::npos)
        throw PublishError(what + " \"" + text + "\" contains \";\", the field separator of the " +
                           "server files");
    // Testing bytes one by one also catches CR and LF, so a text cannot split a line; bytes of
    // 0x80 and above are left to the code page check.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            throw PublishError(what + " \"" + text + "\" contains a control character");
    }
    platform::posix::IconvCodePage codePage;
    if (!codePage.CanEncode(text))
        throw PublishError(what + " \"" + text + "\" has characters that Windows-1250 cannot " +
                           "hold (or is not UTF-8)");
}

void CheckServerFolder(const std::string& folder) {
    // The loop only ever clears valid; since "/" is refused, the name is one folder level, and
    // ".." fails because of its leading dot.
    bool valid = !folder.empty() && folder[0] != '.';
    for (char c : folder) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
        if (!allowed) valid = false;
    }
    if (!valid)
        throw PublishError("server folder \"" + folder + "\" must be one folder name of letters, " +
                           "digits, \"-\", \"_\" and \".\" (not beginning with \".\")");
    if (SameText(folder, "Vantorell"))
        throw PublishError("server folder \"" + folder + "\" is the updater's own folder");
}

std::string AnsiLines(const std::vector<std::string>& lines) {
    std::string text;
    // CR LF is added before the conversion; an empty vector gives an empty file, as with an empty
    // obsolete-file list.
    for (const auto& line : lines) text += line + "\r\n";
    platform::posix::IconvCodePage codePage;
    return codePage.ToAnsi(text);
}

std::string FromAnsi(const std::string& ansi) {
    platform::posix::IconvCodePage codePage;
    return codePage.FromAnsi(ansi);
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PublishError("cannot read " + path.string() + ": " + ErrnoText());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw PublishError("cannot read " + path.string());
    return bytes;
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Each step runs only while the stream is still good; closing inside the chain lets the final
    // check also catch a failure to flush the last bytes.
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) throw PublishError("cannot write " + path.string());
}

mode_t PublicFileMode() {
    // With umask 022 this gives 0644, and PublicFolderMode gives 0755.
    return 0666 & ~CurrentUmask();
}
mode_t PublicFolderMode() {
    return 0777 & ~CurrentUmask();
}

StagingFolder::StagingFolder(fs::path target) : target_(std::move(target)) {
    std::string pattern = StagingPattern(target_);
    if (::mkdtemp(pattern.data()) == nullptr)
        throw PublishError("cannot create a folder beside " + target_.string() + ": " +
                           ErrnoText());
    // mkdtemp has replaced the XXXXXX in pattern in place.
    path_ = pattern;
    // mkdtemp makes it private; the published folder must be readable by the server.
    if (::chmod(path_.c_str(), PublicFolderMode()) != 0)
        throw PublishError("cannot set the mode of " + path_.string() + ": " + ErrnoText());
}

StagingFolder::~StagingFolder() {
    // After a successful exchange, committed_ stays false, so this removes the staging path, which
    // by then holds the previous target.
    if (committed_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void StagingFolder::Commit() {
    std::error_code error;
    // symlink_status makes a link at the target count as present even when it points nowhere.
    bool replacing = fs::exists(fs::symlink_status(target_, error));
    if (!replacing) {
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            throw PublishError("cannot move " + path_.string() + " to " + target_.string() + ": " +
                               ErrnoText());
        committed_ = true;
        return;
    }
    // Swapping the two folders keeps the target complete at every moment; the staging path then
    // holds the previous version, which the destructor removes.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0)
        return;
    // Only EINVAL and ENOSYS, meaning no exchange is available, lead to the two-rename path; any
    // other error leaves the target untouched, and the destructor removes the staging folder.
    if (errno != EINVAL && errno != ENOSYS)
        throw PublishError("cannot replace " + target_.string() + ": " + ErrnoText());
    // A file system without the exchange: move the old one aside for the short moment between.
    fs::path old = path_.string() + ".old";
    if (::rename(target_.c_str(), old.c_str()) != 0)
        throw PublishError("cannot move " + target_.string() + " aside: " + ErrnoText());
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        // The message is saved first because the restoring rename below can change errno.
        std::string reason = ErrnoText();
        ::rename(old.c_str(), target_.c_str());
        throw PublishError("cannot move " + path_.string() + " to " + target_.string() + ": " +
                           reason);
    }
    committed_ = true;
    // Removal errors are ignored here, because the new folder is already in place.
    fs::remove_all(old, error);
}

StagingFile::StagingFile(fs::path target) : target_(std::move(target)) {
    std::string pattern = StagingPattern(target_);
    // mkstemp creates the file with mode 0600; the descriptor is closed at once because callers
    // write by path.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw PublishError("cannot create a file beside " + target_.string() + ": " + ErrnoText());
    ::close(fd);
    path_ = pattern;
}

StagingFile::~StagingFile() {
    if (!committed_) ::unlink(path_.c_str());
}

void StagingFile::Commit(mode_t mode) {
    // The mode is set before the rename, so the target appears with its final mode; if either step
    // fails, the destructor unlinks the staging file.
    if (::chmod(path_.c_str(), mode) != 0 || ::rename(path_.c_str(), target_.c_str()) != 0)
        throw PublishError("cannot move " + path_.string() + " to " + target_.string() + ": " +
                           ErrnoText());
    committed_ = true;
}

void RequireFolder(const fs::path& path, const std::string& what) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    if (!fs::is_directory(path, error))
        throw PublishError(what + " " + path.string() + " is not an existing folder");
}

}  // namespace vantorell::publish
