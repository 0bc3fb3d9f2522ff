// Small platform fakes for core tests: a file system confined to a temporary folder (program
// paths such as "C:\Windows\Temp\" or "\tmp\x\" land below it), a marker-based data
// protection and a map-backed registry; the code page is Cp1250Table.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Platform.h"
#include "tests/support/Cp1250Table.h"
#include "tests/support/MemoryLocks.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell::test {

namespace fs = std::filesystem;

// Every program path passes through Real into one scratch folder, so the tests never touch the
// real disk. Copying is deleted so that two objects never share root_.
class SandboxFileSystem : public platform::IFileSystem {
public:
    SandboxFileSystem() : root_("vantorell-test") {}
    // A test may have taken the write permission from the root; the folder goes all the same.
    ~SandboxFileSystem() override {
        std::error_code ec;
        // Members are destroyed only after this body has run, so the root gets its permissions
        // back before root_ is destroyed. Errors are swallowed through ec.
        fs::permissions(root_.Path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    SandboxFileSystem(const SandboxFileSystem&) = delete;
    // The lock table. LockFile keys it by real path, so two spellings of the same path share one
    // lock.
    MemoryLocks locks;
    SandboxFileSystem& operator=(const SandboxFileSystem&) = delete;

    // The real place of a program path: "\" and "/" separate, a drive's ":" is dropped.
    fs::path Real(const std::string& path) const {
        std::string p;
        for (char c : path) {
            if (c == ':') continue;
            p.push_back(c == '\\' ? '/' : c);
        }
        while (!p.empty() && p.front() == '/') p.erase(0, 1);
        while (!p.empty() && p.back() == '/') p.pop_back();
        const fs::path root = root_.Path();
        // Leading separators were stripped, because fs::path's / with an absolute right side would
        // replace the root. For example, "C:\Windows\Temp\" becomes root/"C/Windows/Temp", and
        // "\tmp\x\" becomes root/"tmp/x". An empty path, or one made only of separators, gives the
        // root itself.
        return p.empty() ? root : root / p;
    }
    void WriteBytes(const std::string& path, const std::string& bytes) {
        // Creates the missing parent folders first. Binary mode writes the bytes with no newline
        // translation.
        fs::create_directories(Real(path).parent_path());
        std::ofstream(Real(path), std::ios::binary) << bytes;
    }
    std::string ReadBytes(const std::string& path) const {
        std::ifstream in(Real(path), std::ios::binary);
        // A missing file leaves the stream failed, so the iterator is at its end at once and the
        // result is empty.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool FileExists(const std::string& path) override { return fs::is_regular_file(Real(path)); }
    bool DirectoryExists(const std::string& path) override { return fs::is_directory(Real(path)); }
    // symlink_status does not follow links, so a dangling link counts as an entry.
    bool EntryExists(const std::string& path) override {
        return fs::exists(fs::symlink_status(Real(path)));
    }
    bool CreateDirectory(const std::string& path) override {
        std::error_code ec;
        // create_directory returns false when the folder already exists, so an existing folder is
        // reported as a failure.
        return fs::create_directory(Real(path), ec) && !ec;
    }
    bool RemoveDirectory(const std::string& path) override {
        std::error_code ec;
        // The directory check keeps this call from deleting a file. fs::remove fails on a folder
        // that is not empty, and the call then returns false.
        return fs::is_directory(Real(path)) && fs::remove(Real(path), ec);
    }
    bool DeleteFile(const std::string& path) override {
        std::error_code ec;
        // Checks the entry itself and does not follow a link. A link to a folder is therefore
        // deleted as a file, while a real folder is refused.
        return !fs::is_directory(fs::symlink_status(Real(path))) && fs::remove(Real(path), ec);
    }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        // rename replaces an existing target file. Any error gives false.
        fs::rename(Real(from), Real(to), ec);
        return !ec;
    }
    bool CopyFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        return fs::copy_file(Real(from), Real(to), fs::copy_options::overwrite_existing, ec);
    }
    std::optional<std::vector<platform::DirEntry>> ListDirectory(const std::string& path) override {
        std::error_code ec;
        std::vector<platform::DirEntry> out;
        // When opening fails, the iterator is the end iterator and ec is set, so the result is
        // nullopt. is_directory follows links and is_symlink does not, so a link to a folder
        // reports both as true.
        for (const auto& e : fs::directory_iterator(Real(path), ec))
            out.push_back({e.path().filename().string(), e.is_directory(), e.is_symlink()});
        if (ec) return std::nullopt;
        return out;
    }
    std::optional<std::uint32_t> GetAttributes(const std::string& path) override {
        std::error_code ec;
        auto st = fs::status(Real(path), ec);
        // status follows links, so a dangling link gives nullopt.
        if (ec || !fs::exists(st)) return std::nullopt;
        if (fs::is_directory(st)) return platform::kAttrDirectory;
        // Only the owner write bit counts, and a file always carries the archive attribute. For
        // example, mode 0444 gives kAttrArchive|kAttrReadOnly, and mode 0644 gives kAttrArchive.
        bool readOnly = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
        return platform::kAttrArchive | (readOnly ? platform::kAttrReadOnly : 0u);
    }
    bool SetAttributes(const std::string& path, std::uint32_t attributes) override {
        std::error_code ec;
        // Only the owner write bit changes; every other attribute bit is ignored.
        fs::permissions(Real(path), fs::perms::owner_write,
                        (attributes & platform::kAttrReadOnly) ? fs::perm_options::remove
                                                               : fs::perm_options::add,
                        ec);
        return !ec;
    }
    // Dates are not needed by the tests that use this file system.
    std::optional<platform::LocalTime> GetLastWriteTime(const std::string&) override {
        return std::nullopt;
    }
    bool SetLastWriteTime(const std::string&, const platform::LocalTime&) override { return false; }
    std::optional<std::uint64_t> FileSize(const std::string& path) override {
        std::error_code ec;
        // A folder or a missing file sets ec and gives nullopt.
        auto size = fs::file_size(Real(path), ec);
        if (ec) return std::nullopt;
        return size;
    }
    std::unique_ptr<platform::IReadStream> OpenRead(const std::string& path) override {
        // The file is opened in Reader's constructor; a failed open gives nullptr.
        auto in = std::make_unique<Reader>(Real(path));
        if (!in->file) return nullptr;
        return in;
    }
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& path,
                                                      bool append) override {
        // A folder is refused before any stream is opened on it.
        if (fs::is_directory(Real(path))) return nullptr;
        auto out = std::make_unique<Writer>(Real(path), append);
        if (!out->file) return nullptr;
        return out;
    }
    // The wait argument is ignored, and a busy lock is reported at once. A link, or an entry that
    // is not a regular file, gives an empty attempt. Opening with app creates a missing file
    // without truncating an existing one.
    platform::LockAttempt LockFile(const std::string& path, int) override {
        if (fs::is_symlink(Real(path))) return {};
        std::ofstream(Real(path), std::ios::app);
        if (!fs::is_regular_file(Real(path))) return {};
        return locks.Take(Real(path).string());
    }
    // A link is refused. A new folder is created and set to owner-only access (0700). An existing
    // folder is forced to 0700, and an existing entry that is not a folder gives false.
    bool EnsurePrivateDirectory(const std::string& path) override {
        const fs::path real = Real(path);
        if (fs::is_symlink(real)) return false;
        std::error_code ec;
        if (!fs::exists(real)) {
            if (!fs::create_directory(real, ec)) return false;
            fs::permissions(real, fs::perms::owner_all, fs::perm_options::replace, ec);
            return !ec;
        }
        if (!fs::is_directory(real)) return false;
        fs::permissions(real, fs::perms::owner_all, fs::perm_options::replace, ec);
        return !ec;
    }
    std::string NativePath(const std::string& path) override { return Real(path).string(); }

private:
    struct Reader : platform::IReadStream {
        explicit Reader(const fs::path& p) : file(p, std::ios::binary) {}
        std::size_t Read(char* buffer, std::size_t size) override {
            file.read(buffer, static_cast<std::streamsize>(size));
            // gcount counts the bytes read even on a short last read, so a partial chunk is
            // returned whole and the end of the file reads as 0.
            return static_cast<std::size_t>(file.gcount());
        }
        std::ifstream file;
    };
    struct Writer : platform::IWriteStream {
        Writer(const fs::path& p, bool append)
            : file(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) {}
        void Write(const char* data, std::size_t size) override {
            file.write(data, static_cast<std::streamsize>(size));
            // A failed write or close throws instead of returning, so the caller sees it as an
            // exception.
            if (!file) throw std::runtime_error("write failed");
        }
        void Close() override {
            file.close();
            if (!file) throw std::runtime_error("close failed");
        }
        std::ofstream file;
    };

    ScratchFolder root_;
};

// Wrapped values are "wrapped:v1:" + the text reversed; the payload "BROKEN" cannot be
// unwrapped.
class MarkerProtection : public platform::IDataProtection {
public:
    static constexpr const char* kPrefix = "wrapped:v1:";
    // When set, Wrap throws, as a failing protection service would.
    bool failWrap = false;

    // rfind from position 0 matches only at the start, which makes this a prefix test.
    bool IsWrapped(const std::string& stored) override { return stored.rfind(kPrefix, 0) == 0; }
    std::string Wrap(const std::string& plain) override {
        if (failWrap) throw std::runtime_error("Nie można zabezpieczyć hasła");
        // For example, Wrap("abc") gives "wrapped:v1:cba", and Unwrap turns that back into "abc".
        // Text without the prefix does not unwrap.
        return kPrefix + std::string(plain.rbegin(), plain.rend());
    }
    std::optional<std::string> Unwrap(const std::string& stored) override {
        if (!IsWrapped(stored)) return std::nullopt;
        std::string payload = stored.substr(std::string(kPrefix).size());
        if (payload == "BROKEN") return std::nullopt;
        return std::string(payload.rbegin(), payload.rend());
    }
};

class MapRegistry : public platform::IRegistry {
public:
    std::map<std::string, std::string> strings;  // "key|value" -> text
    // When set, every ReadString throws instead of answering.
    bool throwOnRead = false;

    std::optional<std::string> ReadString(platform::RegistryRoot, const std::string& key,
                                          const std::string& value) override {
        if (throwOnRead) throw std::runtime_error("registry");
        // For example, key "Software\X" with value "Dir" looks up "Software\X|Dir". The root is
        // ignored.
        auto it = strings.find(key + "|" + value);
        if (it == strings.end()) return std::nullopt;
        return it->second;
    }
    // Binary writes always fail and binary reads always find nothing.
    bool WriteBinary(platform::RegistryRoot, const std::string&, const std::string&,
                     const std::vector<std::uint8_t>&) override {
        return false;
    }
    std::optional<std::vector<std::uint8_t>> ReadBinary(platform::RegistryRoot, const std::string&,
                                                        const std::string&) override {
        return std::nullopt;
    }
};

}  // namespace vantorell::test
