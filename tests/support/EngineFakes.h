// Doubles for the engine tests: a file system held in memory, wired with the code-page table and
// the scripted transfer clients into a run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "run/RunContext.h"
#include "tests/support/Cp1250Table.h"
#include "tests/support/FakeView.h"
#include "tests/support/MemoryLocks.h"
#include "tests/support/ScriptedTransfer.h"
#include "transfer/Transfer.h"

namespace vantorell::test {

// Paths are compared with "\" and "/" alike and without a trailing separator. A file can only
// be made in an existing folder, as on a real disk.
class MemoryFileSystem : public platform::IFileSystem {
public:
    struct File {
        std::string content;
        // New files and truncated ones get this fixed time until SetLastWriteTime or AddFile sets
        // another.
        platform::LocalTime time{2024, 1, 1, 0, 0, 0};
    };

    std::map<std::string, File> files;
    // The root "" exists from the start, so a path with no separator, whose Parent is "", can be
    // created.
    std::set<std::string> dirs{""};
    // Folder times asked for by GetLastWriteTime; a folder with no entry here gets a fixed time
    // later than the default file time.
    std::map<std::string, platform::LocalTime> dirTimes;
    std::set<std::string> unwritable;      // OpenWrite gives nullptr
    std::set<std::string> noTime;          // GetLastWriteTime gives nullopt
    // Each Write takes its size from this one shared budget; when it is empty, writes are
    // unlimited.
    std::optional<std::size_t> diskSpace;  // bytes left for all writes together
    // When true, every ReplaceFile fails whatever its paths.
    bool failReplace = false;
    MemoryLocks locks;
    // Counts every GetLastWriteTime call, misses and noTime paths included.
    int timeQueries = 0;

    // Turns backslashes into slashes and drops trailing separators, so "C:\Lumidor\" and
    // "C:/Lumidor" become the same key and "/" becomes "".
    static std::string Norm(std::string p) {
        for (char& c : p)
            if (c == '\\') c = '/';
        while (!p.empty() && p.back() == '/') p.pop_back();
        return p;
    }
    // Cuts at the last slash: "C:/Lumidor/a.txt" gives "C:/Lumidor", and a path without a slash
    // gives the root "".
    static std::string Parent(const std::string& p) {
        std::size_t s = p.rfind('/');
        return s == std::string::npos ? std::string() : p.substr(0, s);
    }

    void AddDir(const std::string& path) {
        std::string p = Norm(path);
        // Climbs from the path upward and stops at the first folder that already exists, so the
        // ancestors of a known folder are taken to exist.
        while (!p.empty() && !dirs.count(p)) {
            dirs.insert(p);
            p = Parent(p);
        }
    }
    void AddFile(const std::string& path, const std::string& content,
                 platform::LocalTime time = {2024, 1, 1, 0, 0, 0}) {
        // Makes any missing parent folders, then replaces an existing file with the same key.
        AddDir(Parent(Norm(path)));
        files[Norm(path)] = File{content, time};
    }
    bool HasFile(const std::string& path) const { return files.count(Norm(path)) > 0; }
    std::string Content(const std::string& path) const { return files.at(Norm(path)).content; }
    std::vector<std::string> FilesUnder(const std::string& folder) const {
        std::vector<std::string> out;
        // The prefix ends in "/", so "C:/Lumidor2/x" is not listed under "C:/Lumidor"; names are
        // relative and include those in subfolders.
        std::string f = Norm(folder) + "/";
        for (const auto& [p, _] : files)
            if (p.compare(0, f.size(), f) == 0) out.push_back(p.substr(f.size()));
        return out;
    }

    bool FileExists(const std::string& path) override { return HasFile(path); }
    bool DirectoryExists(const std::string& path) override { return dirs.count(Norm(path)) > 0; }
    bool EntryExists(const std::string& path) override {
        return FileExists(path) || DirectoryExists(path);
    }
    bool CreateDirectory(const std::string& path) override {
        std::string p = Norm(path);
        // Only one level is made: it fails if the name is already a folder or a file, or if its
        // parent is missing.
        if (dirs.count(p) || files.count(p) || !dirs.count(Parent(p))) return false;
        dirs.insert(p);
        return true;
    }
    // Only the folder's own name is removed; files and folders below it stay in their maps.
    bool RemoveDirectory(const std::string& path) override { return dirs.erase(Norm(path)) > 0; }
    bool DeleteFile(const std::string& path) override { return files.erase(Norm(path)) > 0; }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        auto it = files.find(Norm(from));
        // The target may be an existing file, which is overwritten, but not a folder, and its
        // parent must exist; content and time move together.
        if (failReplace || it == files.end() || dirs.count(Norm(to)) ||
            !dirs.count(Parent(Norm(to))))
            return false;
        File f = std::move(it->second);
        files.erase(it);
        files[Norm(to)] = std::move(f);
        return true;
    }
    bool CopyFile(const std::string& from, const std::string& to) override {
        auto it = files.find(Norm(from));
        if (it == files.end()) return false;
        // Unlike ReplaceFile, no folder is checked for the target; the copy keeps the source's
        // time and overwrites any existing file.
        files[Norm(to)] = it->second;
        return true;
    }
    std::optional<std::vector<platform::DirEntry>> ListDirectory(const std::string&) override {
        // Listing is always refused here, so code under test sees a folder that cannot be read.
        return std::nullopt;
    }
    std::optional<std::uint32_t> GetAttributes(const std::string& path) override {
        if (DirectoryExists(path)) return platform::kAttrDirectory;
        if (FileExists(path)) return platform::kAttrArchive;
        return std::nullopt;
    }
    bool SetAttributes(const std::string&, std::uint32_t) override { return true; }
    // A folder has a date, as it has on a real disk.
    std::optional<platform::LocalTime> GetLastWriteTime(const std::string& path) override {
        ++timeQueries;
        std::string p = Norm(path);
        // noTime is checked before files and folders, so it hides the time of either.
        if (noTime.count(p)) return std::nullopt;
        if (auto it = files.find(p); it != files.end()) return it->second.time;
        if (dirs.count(p)) {
            auto t = dirTimes.find(p);
            return t != dirTimes.end() ? t->second : platform::LocalTime{2030, 1, 1, 0, 0, 0};
        }
        return std::nullopt;
    }
    bool SetLastWriteTime(const std::string& path, const platform::LocalTime& time) override {
        auto it = files.find(Norm(path));
        if (it == files.end()) return false;
        it->second.time = time;
        return true;
    }
    std::optional<std::uint64_t> FileSize(const std::string& path) override {
        auto it = files.find(Norm(path));
        if (it == files.end()) return std::nullopt;
        return it->second.content.size();
    }

    class Reader : public platform::IReadStream {
    public:
        explicit Reader(std::string data) : data_(std::move(data)) {}
        std::size_t Read(char* buffer, std::size_t size) override {
            // Reads a snapshot taken at OpenRead, so writes made later are not seen; at the end it
            // returns 0.
            std::size_t n = std::min(size, data_.size() - pos_);
            data_.copy(buffer, n, pos_);
            pos_ += n;
            return n;
        }

    private:
        std::string data_;
        std::size_t pos_ = 0;
    };
    std::unique_ptr<platform::IReadStream> OpenRead(const std::string& path) override {
        auto it = files.find(Norm(path));
        if (it == files.end()) return nullptr;
        return std::make_unique<Reader>(it->second.content);
    }

    // Writes go straight into the file, so a half-written file is visible as on a disk.
    class Writer : public platform::IWriteStream {
    public:
        Writer(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
        void Write(const char* data, std::size_t size) override {
            if (fs_.diskSpace) {
                // The budget is checked before anything is appended: with 10 bytes left, writes of
                // 4 and then 8 leave 4 bytes in the file and throw on the second.
                if (*fs_.diskSpace < size) throw std::runtime_error("Brak miejsca na dysku");
                *fs_.diskSpace -= size;
            }
            auto it = fs_.files.find(path_);
            // A file deleted while a writer holds it makes every later Write throw.
            if (it == fs_.files.end()) throw std::runtime_error("file vanished");
            it->second.content.append(data, size);
        }
        void Close() override {}

    private:
        MemoryFileSystem& fs_;
        std::string path_;
    };
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& path,
                                                      bool append) override {
        std::string p = Norm(path);
        if (unwritable.count(p) || dirs.count(p) || !dirs.count(Parent(p))) return nullptr;
        // A plain open, or an append to a missing file, starts an empty file with the default
        // time; an append to an existing one keeps its content.
        if (!append || !files.count(p)) files[p] = File{};
        return std::make_unique<Writer>(*this, p);
    }
    platform::LockAttempt LockFile(const std::string& path, int) override {
        std::string p = Norm(path);
        // A lock on a folder or in a missing folder fails; otherwise an empty file is made if none
        // exists (try_emplace leaves an existing one alone) and MemoryLocks decides.
        if (dirs.count(p) || !dirs.count(Parent(p))) return {};
        files.try_emplace(p);
        return locks.Take(p);
    }
    bool EnsurePrivateDirectory(const std::string& path) override {
        // Makes the whole chain of folders and always reports success, without any permissions.
        AddDir(path);
        return true;
    }
    // Native paths are the normalized keys, with forward slashes and no trailing separator.
    std::string NativePath(const std::string& path) override { return Norm(path); }
};

// A run with one module over the doubles above: program folder C:\Lumidor and temporary
// folder T:\temp_kbx\0, both existing; HTTP unless the test switches to FTP.
struct EngineRun {
    MemoryFileSystem fs;
    Cp1250Table codePage;
    FakeView view;
    ScriptedHttpClient http;
    ScriptedFtpClient ftp;
    RunContext run;

    // The services must be wired before the module is added, and SelectModule(0) must follow the
    // Add, since module() dereferences CurrentModule.
    EngineRun() {
        run.sys.fs = &fs;
        run.sys.codePage = &codePage;
        run.view = &view;
        run.http = &http;
        run.ftp = &ftp;
        run.UrlScheme = "http://";
        run.ServerAddress = "update.test";
        run.settings.UpdateProtocol = "HTTP";
        run.TempDir = "T:\\temp_kbx\\";
        // AddDir normalizes "T:\temp_kbx\0\" to "T:/temp_kbx/0" and also makes "T:/temp_kbx" and
        // "T:".
        run.ModuleTempDir = run.TempDir + "0\\";
        fs.AddDir(run.ModuleTempDir);
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = "C:\\Lumidor\\";
        prog->SourceDirectory = "/lumidor/files/";
        prog->IndexFile = "/lumidor/index.kbx";
        // The program folder must exist, since OpenWrite and CreateDirectory refuse paths whose
        // parent is missing.
        fs.AddDir(prog->ProgramDirectory);
        run.Modules.Add("Lumidor", std::move(prog));
        run.SelectModule(0);
    }
    TProg& module() { return *run.CurrentModule; }
};

}  // namespace vantorell::test
