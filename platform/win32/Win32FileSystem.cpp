#include "platform/win32/Win32FileSystem.h"

#include <stdexcept>
#include <vector>

#include "platform/win32/Handle.h"
#include "platform/win32/SystemError.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
// after <windows.h>
#include <aclapi.h>

namespace vantorell::platform::win32 {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attribute bits SetFileAttributes takes; the others (folder, reparse point, compressed,
// ...) describe the entry and cannot be set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// "C:\a\b\" names the folder; calls that must see a final link itself get "C:\a\b". A drive's
// root keeps its separator.
std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

std::runtime_error Failure(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + ErrorMessage(::GetLastError()));
}

bool Information(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(file, &info) != 0;
}

bool IsPlainFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileType(file) == FILE_TYPE_DISK &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool SameEntry(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

class HandleReadStream : public IReadStream {
public:
    HandleReadStream(Handle file, std::string path) : file_(std::move(file)), path_(path) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD read = 0;
        if (!::ReadFile(file_.Get(), buffer, chunk, &read, nullptr))
            throw Failure("Cannot read", path_);
        return read;
    }

private:
    Handle file_;
    std::string path_;
};

class HandleWriteStream : public IWriteStream {
public:
    HandleWriteStream(Handle file, std::string path) : file_(std::move(file)), path_(path) {}
    void Write(const char* data, std::size_t size) override {
        if (!file_.Valid()) throw std::runtime_error("Cannot write " + path_ + ": file closed");
        if (!WriteAll(file_.Get(), data, size)) throw Failure("Cannot write", path_);
    }
    void Close() override {
        if (!file_.Close()) throw Failure("Cannot write", path_);
    }

private:
    Handle file_;
    std::string path_;
};

// Opens a plain file for writing without following a final reparse point (a symbolic link or a
// junction). A reparse point, a file with further hard links, a device, a pipe or a folder is
// refused and left untouched, so a name planted in a folder that others can write to never
// leads the write elsewhere. Truncates only when asked, after the checks.
Handle OpenPlainFileForWriting(const std::wstring& path, DWORD access, bool truncate,
                               DWORD share = FILE_SHARE_READ) {
    Handle file(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !Information(file.Get(), info)) return Handle();
    if (!IsPlainFile(file.Get(), info) || info.nNumberOfLinks != 1) {
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return Handle();
    }
    if (truncate && !::SetEndOfFile(file.Get())) return Handle();
    return file;
}

// The current user's account and the owner the system gives the objects this process creates
// (the Administrators group for an elevated administrator).
struct Accounts {
    std::vector<BYTE> user;
    std::vector<BYTE> owner;
    PSID User() { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }
    PSID Owner() { return reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner; }
};

bool TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part, std::vector<BYTE>& data) {
    DWORD size = 0;
    ::GetTokenInformation(token, part, nullptr, 0, &size);
    if (size == 0) return false;
    data.resize(size);
    return ::GetTokenInformation(token, part, data.data(), size, &size) != 0;
}

bool CurrentAccounts(Accounts& accounts) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    Handle token(raw);
    return TokenPart(token.Get(), TokenUser, accounts.user) &&
           TokenPart(token.Get(), TokenOwner, accounts.owner);
}

// A protected access list with one entry: everything for the user, handed down to files and
// folders below.
bool PrivateAcl(PSID user, std::vector<BYTE>& buffer) {
    const DWORD size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user);
    buffer.assign(size, 0);
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    return ::InitializeAcl(acl, size, ACL_REVISION) &&
           ::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                   FILE_ALL_ACCESS, user);
}

bool ToFileTime(const LocalTime& time, FILETIME& fileTime) {
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 ||
        time.day < 1 || time.day > 31 || time.hour < 0 || time.hour > 23 || time.minute < 0 ||
        time.minute > 59 || time.second < 0 || time.second > 59)
        return false;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(time.year);
    local.wMonth = static_cast<WORD>(time.month);
    local.wDay = static_cast<WORD>(time.day);
    local.wHour = static_cast<WORD>(time.hour);
    local.wMinute = static_cast<WORD>(time.minute);
    local.wSecond = static_cast<WORD>(time.second);
    // SystemTimeToFileTime refuses a day the month does not have (30 February).
    SYSTEMTIME utc{};
    return ::SystemTimeToFileTime(&local, &fileTime) &&
           ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
           ::SystemTimeToFileTime(&utc, &fileTime);
}

std::optional<LocalTime> FromFileTime(const FILETIME& fileTime) {
    SYSTEMTIME utc{}, local{};
    if (!::FileTimeToSystemTime(&fileTime, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::nullopt;
    return LocalTime{local.wYear, local.wMonth,  local.wDay,
                     local.wHour, local.wMinute, local.wSecond};
}

bool AttributeData(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return ::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

std::uint64_t SizeOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool SameLetters(wchar_t a, wchar_t b) {
    return ::CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(a))) ==
           ::CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(b)));
}

// path begins with root, letter case ignored.
bool Below(const std::wstring& path, const std::wstring& root) {
    if (path.size() <= root.size()) return false;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (!SameLetters(path[i], root[i])) return false;
    return true;
}

// The folders between a write root and a path's last component, each opened without following
// a reparse point and held without FILE_SHARE_DELETE: while the object lives, none of them can
// be renamed, removed or turned into a link. A path below no root pins nothing.
class PinnedWay {
public:
    PinnedWay(const std::vector<std::wstring>& roots, const std::wstring& path) {
        const std::wstring* root = nullptr;
        for (const std::wstring& candidate : roots)
            if (Below(path, candidate) && (root == nullptr || candidate.size() < root->size()))
                root = &candidate;
        if (root == nullptr) return;
        for (std::size_t at = path.find(L'\\', root->size()); at != std::wstring::npos;
             at = path.find(L'\\', at + 1)) {
            if (at == path.size() - 1) break;  // "...\name\" names the folder "name" itself
            const std::wstring folder = path.substr(0, at);
            if (folder.back() == L'\\') continue;
            Handle handle(::CreateFileW(
                folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            BY_HANDLE_FILE_INFORMATION info{};
            if (!handle.Valid() || !Information(handle.Get(), info) ||
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                valid_ = false;
                ::SetLastError(ERROR_CANT_ACCESS_FILE);
                return;
            }
            folders_.push_back(std::move(handle));
        }
    }
    explicit operator bool() const { return valid_; }

private:
    std::vector<Handle> folders_;
    bool valid_ = true;
};

}  // namespace

bool Win32FileSystem::WithSafeWay(const std::string& path, const std::function<bool()>& act) {
    const PinnedWay way(roots_, WidePath(path));
    return way && act();
}

void Win32FileSystem::SetWriteRoots(const std::vector<std::string>& folders) {
    roots_.clear();
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::wstring root = WidePath(folder);
        if (root.back() != L'\\') root += L'\\';
        roots_.push_back(root);
    }
}

std::string Win32FileSystem::NativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
}

bool Win32FileSystem::FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32FileSystem::DirectoryExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32FileSystem::EntryExists(const std::string& path) {
    return ::GetFileAttributesW(WithoutTrailingSeparator(WidePath(path)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::CreateDirectory(const std::string& path) {
    const PinnedWay way(roots_, WidePath(path));
    return way && ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool Win32FileSystem::RemoveDirectory(const std::string& path) {
    const PinnedWay way(roots_, WidePath(path));
    return way && ::RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

// A link to a folder is removed as a link (the folder it names stays); a folder is not a file.
bool Win32FileSystem::DeleteFile(const std::string& path) {
    const std::wstring native = WithoutTrailingSeparator(WidePath(path));
    const PinnedWay way(roots_, native);
    if (!way) return false;
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               ::RemoveDirectoryW(native.c_str()) != 0;
    }
    return ::DeleteFileW(native.c_str()) != 0;
}

// One step on the same volume; the file keeps its own access list and attributes (the callers
// set the attributes they want first).
bool Win32FileSystem::ReplaceFile(const std::string& from, const std::string& to) {
    const PinnedWay source(roots_, WidePath(from));
    const PinnedWay target(roots_, WidePath(to));
    return source && target &&
           ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// As the system's CopyFile: the destination is overwritten and takes the source's attributes and
// last-write time; but it is never written through a reparse point or a second hard link, and
// a file is never copied onto itself (which would empty it).
bool Win32FileSystem::CopyFile(const std::string& from, const std::string& to) {
    Handle in(::CreateFileW(WidePath(from).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION source{};
    if (!in.Valid() || !Information(in.Get(), source) || !IsPlainFile(in.Get(), source))
        return false;
    const PinnedWay way(roots_, WidePath(to));
    if (!way) return false;
    Handle out = OpenPlainFileForWriting(WidePath(to), GENERIC_WRITE, false);
    BY_HANDLE_FILE_INFORMATION target{};
    if (!out.Valid() || !Information(out.Get(), target) || SameEntry(source, target)) return false;
    if (!::SetEndOfFile(out.Get())) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(in.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            return false;
        if (read == 0) break;
        if (!WriteAll(out.Get(), buffer.data(), read)) return false;
    }
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.LowPart = source.ftLastWriteTime.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(source.ftLastWriteTime.dwHighDateTime);
    const DWORD attributes = source.dwFileAttributes & kSettableAttributes;
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(out.Get(), FileBasicInfo, &basic, sizeof basic);
    return out.Close();
}

// A rename that replaces nothing, of a plain file with no further names; false, with nothing
// changed, for another volume or something already at the destination.
bool Win32FileSystem::MoveWithinVolume(const std::string& from, const std::string& to) {
    const std::wstring source = WithoutTrailingSeparator(WidePath(from));
    const PinnedWay sourceWay(roots_, source);
    const PinnedWay targetWay(roots_, WidePath(to));
    if (!sourceWay || !targetWay) return false;
    {
        Handle file(::CreateFileW(source.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file.Valid() || !Information(file.Get(), info) || !IsPlainFile(file.Get(), info) ||
            info.nNumberOfLinks != 1)
            return false;
    }
    return ::MoveFileExW(source.c_str(), WithoutTrailingSeparator(WidePath(to)).c_str(), 0) != 0;
}

// A reparse point (symbolic link, junction) is reported as a link and not as a folder, so the
// core never descends through it.
std::optional<std::vector<DirEntry>> Win32FileSystem::ListDirectory(const std::string& path) {
    const std::wstring folder = WithoutTrailingSeparator(WidePath(path));
    // Below a root the folder itself must be no reparse point either.
    const PinnedWay way(roots_, folder + L"\\*");
    if (!way) return std::nullopt;
    const std::wstring pattern = folder + L"\\*";
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<DirEntry> entries;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(
            {Utf8(name), !link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
    } while (::FindNextFileW(find, &data));
    const bool ok = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(find);
    if (!ok) return std::nullopt;
    return entries;
}

std::optional<std::uint32_t> Win32FileSystem::GetAttributes(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

// 0 clears everything (the system's "normal"); bits that only describe an entry are ignored. A
// reparse point is left as it is.
bool Win32FileSystem::SetAttributes(const std::string& path, std::uint32_t attributes) {
    const std::wstring native = WidePath(path);
    const PinnedWay way(roots_, native);
    const DWORD current = ::GetFileAttributesW(WithoutTrailingSeparator(native).c_str());
    if (!way || current == INVALID_FILE_ATTRIBUTES || (current & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    const DWORD settable = attributes & kSettableAttributes;
    return ::SetFileAttributesW(native.c_str(), settable ? settable : FILE_ATTRIBUTE_NORMAL) != 0;
}

std::optional<LocalTime> Win32FileSystem::GetLastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!AttributeData(path, data)) return std::nullopt;
    return FromFileTime(data.ftLastWriteTime);
}

// Opened for its attributes only, so a read-only file gets its time as on Linux.
bool Win32FileSystem::SetLastWriteTime(const std::string& path, const LocalTime& time) {
    FILETIME fileTime{};
    if (!ToFileTime(time, fileTime)) return false;
    const PinnedWay way(roots_, WidePath(path));
    if (!way) return false;
    Handle file(::CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.Valid() && ::SetFileTime(file.Get(), nullptr, nullptr, &fileTime) != 0;
}

std::optional<std::uint64_t> Win32FileSystem::FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!AttributeData(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return SizeOf(data);
}

std::optional<FileStat> Win32FileSystem::Stat(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!AttributeData(path, data)) return std::nullopt;
    FileStat stat;
    stat.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stat.isFile = !stat.isDirectory;
    if (stat.isFile) stat.size = SizeOf(data);
    stat.lastWrite = FromFileTime(data.ftLastWriteTime);
    return stat;
}

std::unique_ptr<IReadStream> Win32FileSystem::OpenRead(const std::string& path) {
    Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !Information(file.Get(), info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    return std::make_unique<HandleReadStream>(std::move(file), NativePath(path));
}

std::unique_ptr<IWriteStream> Win32FileSystem::OpenWrite(const std::string& path, bool append) {
    const PinnedWay way(roots_, WidePath(path));
    if (!way) return nullptr;
    Handle file =
        OpenPlainFileForWriting(WithoutTrailingSeparator(WidePath(path)), GENERIC_WRITE, !append);
    if (!file.Valid()) return nullptr;
    if (append && !::SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_END))
        return nullptr;
    return std::make_unique<HandleWriteStream>(std::move(file), NativePath(path));
}

std::unique_ptr<IWriteStream> Win32FileSystem::OpenWriteFollowingLink(const std::string& path,
                                                                      bool append) {
    // OPEN_ALWAYS, then truncated: CREATE_ALWAYS would refuse a hidden or system file.
    const PinnedWay way(roots_, WidePath(path));
    if (!way) return nullptr;
    Handle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return nullptr;
    if (!append && !::SetEndOfFile(file.Get())) return nullptr;
    if (append && !::SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_END))
        return nullptr;
    return std::make_unique<HandleWriteStream>(std::move(file), NativePath(path));
}

namespace {

// A whole-file lock on an open handle; closing the handle lets it go.
class HandleLock : public IFileLock {
public:
    explicit HandleLock(Handle file) : file_(std::move(file)) {}

private:
    Handle file_;
};

}  // namespace

// The handle is not inherited, so a program started from this one never holds the lock. A lock
// file made by an administrator in a folder the run cannot write to is used read-only.
LockAttempt Win32FileSystem::LockFile(const std::string& path, int waitSeconds) {
    const std::wstring native = WithoutTrailingSeparator(WidePath(path));
    const PinnedWay way(roots_, native);
    if (!way) return {};
    // Shared, so that a second run opens it and waits for the lock itself.
    Handle file = OpenPlainFileForWriting(native, GENERIC_READ | GENERIC_WRITE, false,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file.Valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
        file.Reset(::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (file.Valid() && (!Information(file.Get(), info) || !IsPlainFile(file.Get(), info) ||
                             info.nNumberOfLinks != 1))
            file.Reset();
    }
    if (!file.Valid()) return {};
    const ULONGLONG deadline =
        ::GetTickCount64() + static_cast<ULONGLONG>(waitSeconds > 0 ? waitSeconds : 0) * 1000;
    for (;;) {
        OVERLAPPED whole{};
        if (::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &whole))
            return {LockOutcome::Held, std::make_unique<HandleLock>(std::move(file))};
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return {};
        if (::GetTickCount64() >= deadline) return {LockOutcome::Busy, nullptr};
        ::Sleep(200);
    }
}

// The folder gets a protected access list that admits the current user alone. A folder already
// there must be a real folder (not a reparse point) owned by this user; it is then closed to
// others again. A refused folder is left exactly as it was.
bool Win32FileSystem::EnsurePrivateDirectory(const std::string& path) {
    Accounts accounts;
    std::vector<BYTE> aclBuffer;
    if (!CurrentAccounts(accounts) || !PrivateAcl(accounts.User(), aclBuffer)) return false;
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());

    const std::wstring native = WithoutTrailingSeparator(WidePath(path));
    SECURITY_DESCRIPTOR descriptor{};
    if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&descriptor, accounts.User(), FALSE) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
    if (!::CreateDirectoryW(native.c_str(), &security) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;

    // Opened without following a reparse point, and without letting it be renamed or deleted
    // while the handle is open: the path names this folder until the list is set.
    Handle folder(::CreateFileW(native.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.Valid() || !Information(folder.Get(), info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR current = nullptr;
    if (::GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &current) != ERROR_SUCCESS)
        return false;
    const bool mine = owner != nullptr &&
                      (::EqualSid(owner, accounts.User()) || ::EqualSid(owner, accounts.Owner()));
    std::vector<BYTE> ownerBytes;
    if (mine) {
        auto* bytes = static_cast<BYTE*>(owner);
        ownerBytes.assign(bytes, bytes + ::GetLengthSid(owner));
    }
    ::LocalFree(current);
    if (!mine) return false;
    // The owner goes back unchanged with the list when the owner may be written: Windows takes
    // the list alone, Wine turns the pair into the folder's mode bits (and ignores a list set
    // through a folder's handle).
    if (!::SetSecurityDescriptorOwner(&descriptor, ownerBytes.data(), FALSE)) return false;
    if (::SetFileSecurityW(native.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                           &descriptor))
        return true;
    return ::SetFileSecurityW(native.c_str(), DACL_SECURITY_INFORMATION, &descriptor) != 0;
}

// The same folder is the same volume and file index, whatever the spelling or the links on
// the way. A folder that does not exist is not the other one.
bool Win32FileSystem::SameFolder(const std::string& a, const std::string& b) {
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        Handle folder(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return folder.Valid() && Information(folder.Get(), info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return !a.empty() && !b.empty() && identify(a, first) && identify(b, second) &&
           SameEntry(first, second);
}

}  // namespace vantorell::platform::win32
