/*
 * Extracts a zip archive onto the Windows file system by handing the shared extractor a
 * Win32Target, which turns its requests into wide-character calls. Folder and file creation run
 * inside Win32FileSystem::WithSafeWay, so neither happens when a folder on the way is a reparse
 * point. Each created file is written through a Win32Output that owns its handle until Close or
 * destruction. Entry names stored in code page 852 are decoded through the same target.
 */
#include "platform/win32/ZipArchive.h"

#include <memory>

#include "platform/win32/WideText.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/WinApi.h"
#include "platform/zip/ZipExtract.h"

namespace vantorell::platform::win32 {
namespace {

constexpr unsigned kOemPolish = 852;

class Win32Output : public zip::OutputFile {
public:
    explicit Win32Output(HANDLE file) : file_(file) {}
    ~Win32Output() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    bool Write(const char* data, std::size_t size) override {
        while (size > 0) {
            // WriteFile takes a DWORD count, so data goes out in pieces of at most 1 GiB. A write
            // that reports zero bytes ends the loop with failure, so it cannot repeat forever.
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(file_, data, chunk, &written, nullptr) || written == 0) return false;
            data += written;
            size -= written;
        }
        return true;
    }
    bool Close() override {
        const bool closed = CloseHandle(file_) != 0;
        // Marking the handle invalid keeps the destructor from closing it a second time.
        file_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE file_;
};

class Win32Target : public zip::ExtractTarget {
public:
    explicit Win32Target(Win32FileSystem& files) : files_(files) {}
    std::string ArchivePath(const std::string& archive) override {
        return Utf8(WidePath(archive));  // libzip takes UTF-8 file names on Windows
    }

    bool CreateTree(const std::string& path) override {
        const std::wstring wide = WidePath(path);
        // Every level from the first below the root (a drive "C:\" or a share
        // "\\host\share\") is made when missing; the last one must be a folder in
        // the end.
        std::size_t from = 0;
        // For C:\a\b the search starts after the drive, giving the levels C:\a and C:\a\b. For
        // \\host\share\x, from lands on the backslash after the share, so the first level is
        // \\host\share\x.
        if (wide.size() >= 2 && wide[1] == L':') from = 2;
        if (wide.rfind(L"\\\\", 0) == 0) {
            from = wide.find(L'\\', 2);
            if (from != std::wstring::npos) from = wide.find(L'\\', from + 1);
            if (from == std::wstring::npos) from = wide.size();
        }
        for (std::size_t pos = from; pos != std::wstring::npos;) {
            pos = wide.find(L'\\', pos + 1);
            const std::wstring level = wide.substr(0, pos);
            if (!level.empty() && level.back() != L':')
                files_.WithSafeWay(Utf8(level),
                                   [&] { return CreateDirectoryW(level.c_str(), nullptr) != 0; });
        }
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::unique_ptr<zip::OutputFile> Create(const std::string& path, bool) override {
        const std::wstring wide = WidePath(path);
        DWORD flags = FILE_ATTRIBUTE_NORMAL;
        const DWORD existing = GetFileAttributesW(wide.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES) {
            // An existing directory or reparse point at the target is refused rather than
            // replaced.
            if (existing & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
                return nullptr;
            // Replacing a hidden or system file needs its attributes named again.
            flags = existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (flags == 0) flags = FILE_ATTRIBUTE_NORMAL;
        }
        // A link that appears after the check is replaced, never followed.
        HANDLE file = INVALID_HANDLE_VALUE;
        files_.WithSafeWay(path, [&] {
            file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return file != INVALID_HANDLE_VALUE;
        });
        // file stays invalid when WithSafeWay declines to run the lambda, so a reparse point on
        // the way also yields nullptr.
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32Output>(file);
    }

    void Remove(const std::string& path) override { files_.DeleteFile(path); }

    std::optional<std::string> FromCp852(const std::string& raw) override {
        return Win32CodePage(kOemPolish).FromAnsi(raw);
    }

private:
    Win32FileSystem& files_;
};

}  // namespace

ExtractResult ZipArchive::ExtractAll(const std::string& archive, const std::string& folder,
                                     std::vector<std::string>* extracted,
                                     const ExtractLimits& limits) {
    // The target borrows *files_ and lives only for this call.
    Win32Target target(*files_);
    return zip::ExtractAll(target, archive, folder, extracted, limits);
}

}  // namespace vantorell::platform::win32
