// Narrow interfaces for what the program takes from the operating system.
// The core (app/, settings/, transfer/, engine/, report/, scheduler/, dialogs/) talks to the
// outside world only through these. platform/posix/ implements them for Linux.
//
// Paths handed to these interfaces are the program's own path texts: folders separated by "\"
// (as the core keeps them) or "/"; every implementation turns them into native paths itself.
// All texts are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorell::platform {

// Windows attribute bits; the core reasons in these on every platform.
enum FileAttribute : std::uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// A broken-down local time (no time zone is stored anywhere in the program).
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const LocalTime&) const = default;
};

// What one query of the file system tells about an entry (IFileSystem::Stat).
struct FileStat {
    bool isFile = false;                 // a plain file (a link counts as what it leads to)
    bool isDirectory = false;            // a folder
    std::uint64_t size = 0;              // of a file
    std::optional<LocalTime> lastWrite;  // local time; nullopt when it cannot be given
};

struct DirEntry {
    std::string name;  // bare name, never "." or ".."
    bool isDirectory = false;
    bool isSymlink = false;  // a link is never followed by the core's clean-up
};

class IReadStream {
public:
    virtual ~IReadStream() = default;
    // Reads up to size bytes; returns the count read (0 at the end). Throws std::runtime_error
    // on a read error.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class IWriteStream {
public:
    virtual ~IWriteStream() = default;
    // Throws std::runtime_error on a write error (disk full, ...).
    virtual void Write(const char* data, std::size_t size) = 0;
    // Flushes and closes; throws std::runtime_error when the data could not be written.
    virtual void Close() = 0;
};

// A lock held on a file; destroying the object lets it go.
class IFileLock {
public:
    virtual ~IFileLock() = default;
};

enum class LockOutcome {
    Held,     // the lock is this process's
    Busy,     // another process still held it when the wait ran out
    Refused,  // the file cannot be used (a link, not a plain file, no access)
};

struct LockAttempt {
    LockOutcome outcome = LockOutcome::Refused;
    std::unique_ptr<IFileLock> lock;  // set when Held
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual bool FileExists(const std::string& path) = 0;       // a file, not a folder
    virtual bool DirectoryExists(const std::string& path) = 0;  // a folder
    virtual bool EntryExists(const std::string& path) = 0;      // anything at all
    virtual bool CreateDirectory(const std::string& path) = 0;  // one level, no parents
    virtual bool RemoveDirectory(const std::string& path) = 0;  // an empty folder
    virtual bool DeleteFile(const std::string& path) = 0;       // a file or a link
    // Renames, replacing an existing file at the destination in one step. The replaced file's
    // access rights carry over; where a platform has execute rights, a file new to its place
    // that is a program (an ELF file, a "#!" script) gets them.
    virtual bool ReplaceFile(const std::string& from, const std::string& to) = 0;
    // Overwrites the destination, never through a link (refused as OpenWrite refuses).
    virtual bool CopyFile(const std::string& from, const std::string& to) = 0;
    // Hands a plain file over to a new name without copying its bytes: renames from to to,
    // where nothing may be yet. False, with both names as they were, when that cannot be done
    // in one step (another volume, something already at to); the caller copies then. This
    // default moves only where nothing is at to, through ReplaceFile.
    virtual bool MoveWithinVolume(const std::string& from, const std::string& to) {
        if (EntryExists(to) || !FileExists(from)) return false;
        return ReplaceFile(from, to);
    }
    // Copies the bytes of from into to (created or emptied, never through a link, as
    // OpenWrite), in large chunks; progress, when given, receives the count of bytes copied so
    // far after each chunk. Throws std::runtime_error when a file cannot be opened, read or
    // written. This default goes through the streams with a buffer of 1 MiB.
    virtual void CopyContents(const std::string& from, const std::string& to,
                              const std::function<void(std::uint64_t copied)>& progress) {
        auto in = OpenRead(from);
        if (!in) throw std::runtime_error("Cannot open " + NativePath(from));
        auto out = OpenWrite(to, false);
        if (!out) throw std::runtime_error("Cannot create " + NativePath(to));
        std::vector<char> buffer(std::size_t{1} << 20);
        std::uint64_t copied = 0;
        for (std::size_t got; (got = in->Read(buffer.data(), buffer.size())) > 0;) {
            out->Write(buffer.data(), got);
            copied += got;
            if (progress) progress(copied);
        }
        out->Close();
    }
    virtual std::optional<std::vector<DirEntry>> ListDirectory(const std::string& path) = 0;
    virtual std::optional<std::uint32_t> GetAttributes(const std::string& path) = 0;
    virtual bool SetAttributes(const std::string& path, std::uint32_t attributes) = 0;
    // Last-write time in local time; nullopt when it cannot be read.
    virtual std::optional<LocalTime> GetLastWriteTime(const std::string& path) = 0;
    // Sets only the last-write time (local time); false when the file cannot be written.
    virtual bool SetLastWriteTime(const std::string& path, const LocalTime& time) = 0;
    virtual std::optional<std::uint64_t> FileSize(const std::string& path) = 0;
    // What is at path, in one query where the platform can: nullopt when there is neither a
    // file nor a folder. This default asks the single questions in turn.
    virtual std::optional<FileStat> Stat(const std::string& path) {
        FileStat stat;
        stat.isFile = FileExists(path);
        stat.isDirectory = !stat.isFile && DirectoryExists(path);
        if (!stat.isFile && !stat.isDirectory) return std::nullopt;
        if (stat.isFile) stat.size = FileSize(path).value_or(0);
        stat.lastWrite = GetLastWriteTime(path);
        return stat;
    }
    // Stat of folder + name(i) for each i below count, handed to found(i, stat) in turn (folder
    // ends with a separator). A platform may open the folder once and look every name up from
    // there, without walking the folder's own path again for each name.
    virtual void StatEach(
        const std::string& folder, std::size_t count,
        const std::function<const std::string&(std::size_t)>& name,
        const std::function<void(std::size_t, const std::optional<FileStat>&)>& found) {
        for (std::size_t i = 0; i < count; ++i) found(i, Stat(folder + name(i)));
    }
    // nullptr when the file cannot be opened.
    virtual std::unique_ptr<IReadStream> OpenRead(const std::string& path) = 0;
    // A plain file opened for reading without following a link: nullptr for a link, a pipe, a
    // device or a folder, and no wait at the open for a pipe's writer. For the program's own
    // files, which someone may have replaced. This default opens as OpenRead.
    virtual std::unique_ptr<IReadStream> OpenReadPlain(const std::string& path) {
        return OpenRead(path);
    }
    // Creates or truncates (append=false) or appends; nullptr when it cannot be opened. Never
    // writes through a link: a path that is a symbolic link, a file with further hard links or
    // anything but a plain file is refused and left as it is, since the folder may be one that
    // someone else can write to.
    virtual std::unique_ptr<IWriteStream> OpenWrite(const std::string& path, bool append) = 0;
    // The same for the program's own files in its own folder (settings, log), which an
    // administrator may have made links to files kept elsewhere.
    virtual std::unique_ptr<IWriteStream> OpenWriteFollowingLink(const std::string& path,
                                                                 bool append) {
        return OpenWrite(path, append);
    }
    // Takes an exclusive lock on the file at path, created when missing (never through a
    // link); waits up to waitSeconds while another process holds it. The lock lasts as long as
    // the returned handle.
    virtual LockAttempt LockFile(const std::string& path, int waitSeconds) = 0;
    // Makes sure path is a folder that only the current user can use: created 0700 when
    // missing; when it is this user's but others could have put or changed something in it
    // (it was open to them, or holds something of theirs), it is replaced by a new empty one;
    // false when it is a link, not a folder or belongs to another user. A refused path is left
    // exactly as it was.
    virtual bool EnsurePrivateDirectory(const std::string& path) = 0;
    // The folders whose insides the program writes: the modules' folders, the temporary folder,
    // the program's folder. Every path below one of them that is created, written, replaced,
    // renamed, deleted, listed for removal or given attributes or a time is resolved from that
    // folder without following a link (or a reparse point) in any component: where one stands
    // on the way, the operation fails as though nothing were there. The folders themselves are
    // reached as given, links included: an administrator may have made them so. Each call
    // replaces the list. This default keeps none.
    virtual void SetWriteRoots(const std::vector<std::string>& folders) { (void)folders; }
    // Turns a program path text into the native form (for messages and child processes).
    virtual std::string NativePath(const std::string& path) = 0;
    // Both paths name the same folder. The platform compares the folders themselves (another
    // spelling or a link counts); this default compares the texts, "\" and "/" alike, letter
    // case ignored.
    virtual bool SameFolder(const std::string& a, const std::string& b) {
        auto normal = [](std::string path) {
            for (char& c : path) {
                if (c == '/') c = '\\';
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            if (!path.empty() && path.back() != '\\') path += '\\';
            return path;
        };
        return !a.empty() && !b.empty() && normal(a) == normal(b);
    }
};

// The whole content of the file at path; nullopt when it cannot be opened. Throws
// std::runtime_error when reading fails.
inline std::optional<std::string> ReadWholeFile(IFileSystem& fs, const std::string& path) {
    auto in = fs.OpenRead(path);
    if (!in) return std::nullopt;
    std::string bytes;
    char block[8192];
    for (std::size_t got; (got = in->Read(block, sizeof block)) > 0;) bytes.append(block, got);
    return bytes;
}

// Writes bytes as the whole content of the file at path, created or emptied and never through
// a link (as OpenWrite). Throws std::runtime_error when the file cannot be created or written.
inline void WriteWholeFile(IFileSystem& fs, const std::string& path, const std::string& bytes) {
    auto out = fs.OpenWrite(path, false);
    if (!out) throw std::runtime_error("Nie można utworzyć pliku " + fs.NativePath(path));
    out->Write(bytes.data(), bytes.size());
    out->Close();
}

class IEnvironment {
public:
    virtual ~IEnvironment() = default;
    // Empty text when the variable is unset. Names follow the Windows names the program uses
    // ("TEMP", "WINDIR", "computername", "username"); each platform maps them.
    virtual std::string GetVariable(const std::string& name) = 0;
    virtual std::string ProgramFile() = 0;    // full path of the running program file
    virtual std::string ProgramFolder() = 0;  // its folder, ending with a separator
};

enum class RegistryRoot { LocalMachine, ClassesRoot };

class IRegistry {
public:
    virtual ~IRegistry() = default;
    virtual std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                                  const std::string& value) = 0;
    // Writes a binary value into an existing key; false when the key does not exist (it is
    // never created) or the store cannot be written.
    virtual bool WriteBinary(RegistryRoot root, const std::string& key, const std::string& value,
                             const std::vector<std::uint8_t>& data) = 0;
    virtual std::optional<std::vector<std::uint8_t>> ReadBinary(RegistryRoot root,
                                                                const std::string& key,
                                                                const std::string& value) = 0;
};

// Wrapping of stored secrets (the proxy password, the FTP password of server 3).
class IDataProtection {
public:
    virtual ~IDataProtection() = default;
    virtual bool IsWrapped(const std::string& stored) = 0;
    // The stored text for a secret; throws std::runtime_error when it cannot be wrapped.
    virtual std::string Wrap(const std::string& plain) = 0;
    // nullopt when the value is marked as wrapped but cannot be unwrapped.
    virtual std::optional<std::string> Unwrap(const std::string& stored) = 0;
};

// The system's ANSI code page (Windows-1250 on Linux).
class ICodePage {
public:
    virtual ~ICodePage() = default;
    // Characters that the code page cannot hold become "?".
    virtual std::string ToAnsi(const std::string& utf8) = 0;
    // False when some character cannot be encoded.
    virtual bool CanEncode(const std::string& utf8) = 0;
    virtual std::string FromAnsi(const std::string& ansi) = 0;
    // Decodes a text in a named character set ("utf-8", "iso-8859-2", ...); nullopt when the
    // character set is unknown or the bytes are not valid in it.
    virtual std::optional<std::string> FromCharset(const std::string& bytes,
                                                   const std::string& charset) = 0;
};

class IProcesses {
public:
    virtual ~IProcesses() = default;
    // Ends every process whose executable's base name equals name (letter case ignored);
    // true when the last match was ended, false when none matched or ending failed.
    virtual bool KillByName(const std::string& name) = 0;
    // A process runs the file, maps it or holds it open.
    virtual bool IsFileInUse(const std::string& path) = 0;
    // Starts the command file detached (new session, no terminal, hidden); false on failure.
    virtual bool StartCommandFile(const std::string& path) = 0;
    // The bytes of a command file whose one command starts program (a native path, UTF-8) with
    // words, as the system's command interpreter reads them. The shell reads UTF-8, with LF
    // alone: it would take a CR as part of the last word.
    virtual std::string CommandFileText(const std::string& program, const std::string& words) {
        return "\"" + program + "\" " + words + "\n";
    }
};

// The check of the program's copy before it is started, and of a module's signed content.
class ICodeSignature {
public:
    virtual ~ICodeSignature() = default;
    // True when the file carries a valid signature by the trusted signer.
    virtual bool IsTrusted(const std::string& path) = 0;
    // The SHA-256 of the file's content as 64 lower-case hex digits; empty when it cannot be
    // read (or this platform computes none).
    virtual std::string ContentSha256(const std::string& path) {
        (void)path;
        return {};
    }
    // The file beside path that holds its signature, when the signature is not part of the file
    // itself; empty otherwise. It belongs to the package, not to the installation.
    virtual std::string DetachedSignatureFile(const std::string& path) {
        (void)path;
        return {};
    }
};

class IHostInfo {
public:
    virtual ~IHostInfo() = default;
    virtual std::string ComputerName() = 0;
    virtual std::string UserName() = 0;
    virtual std::string IPv4Address() = 0;  // empty when the host name does not resolve
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual LocalTime Now() = 0;  // local time
    // Milliseconds from some fixed start, for measuring spans (how long since the window was
    // last updated); the platform gives a steady clock. This default is built from Now(): it
    // moves in whole seconds and follows changes of the local clock, even backwards.
    virtual std::int64_t MonotonicMilliseconds() {
        const LocalTime t = Now();
        // Days since 1970-01-01 of the proleptic Gregorian calendar.
        const int y = t.year - (t.month <= 2 ? 1 : 0);
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
        return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + std::int64_t{t.second} * 1000;
    }
};

// TooLarge: an entry, or the archive as a whole, unpacked to more than its limit.
enum class ExtractResult { Ok, CannotOpen, UnsafeEntry, Failed, TooLarge };

// How many bytes an archive may unpack to: each entry, and all entries together. The sizes an
// archive states for its entries are not trusted: the bytes are counted as they come out.
struct ExtractLimits {
    std::uint64_t entry = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = std::numeric_limits<std::uint64_t>::max();
};

// ZIP archives: all entries extracted into a folder, keeping their folders, overwriting.
class IArchive {
public:
    virtual ~IArchive() = default;
    // An entry that is absolute, has a drive, has a ".." level or is a link is refused: nothing
    // of such an archive is written. extracted receives the relative names written ("/"). An
    // entry that passes a limit stops the extraction at once and is removed (TooLarge).
    virtual ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                                     std::vector<std::string>* extracted = nullptr,
                                     const ExtractLimits& limits = {}) = 0;
};

// Everything the core may ask of the operating system, handed to it as one bundle.
struct Services {
    IFileSystem* fs = nullptr;
    IEnvironment* env = nullptr;
    IRegistry* registry = nullptr;
    IDataProtection* protection = nullptr;
    ICodePage* codePage = nullptr;
    IProcesses* processes = nullptr;
    ICodeSignature* signature = nullptr;
    IHostInfo* host = nullptr;
    IClock* clock = nullptr;
    IArchive* archive = nullptr;
};

}  // namespace vantorell::platform
