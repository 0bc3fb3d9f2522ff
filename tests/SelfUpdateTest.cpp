#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/Paths.h"
#include "app/ProgramEnd.h"
#include "app/RunContext.h"
#include "app/SelfUpdate.h"
#include "app/Text.h"
#include "tests/support/FakeView.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using platform::DirEntry;
using platform::ExtractResult;

std::string Native(const std::string& path) {
    return ReplaceAll(path, "\\", "/");
}

std::string ReadDisk(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void WriteDisk(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Files on disk with the Windows rules the program is written for: a read-only file can be
// neither deleted nor overwritten. Attributes live in the double (Linux keeps no hidden bit),
// and single paths can be made to refuse deletion or writing (the tests run as root, so
// permissions alone would not stop anything).
class DiskFileSystem : public platform::IFileSystem {
public:
    std::set<std::string> undeletable;  // native paths
    std::set<std::string> unwritable;   // native paths
    std::map<std::string, std::uint32_t> attributes;

    bool FileExists(const std::string& p) override { return fs::is_regular_file(Native(p)); }
    bool DirectoryExists(const std::string& p) override { return fs::is_directory(Native(p)); }
    bool EntryExists(const std::string& p) override {
        return fs::exists(fs::symlink_status(Trimmed(p)));
    }
    bool CreateDirectory(const std::string& p) override {
        std::error_code ec;
        return fs::create_directory(Native(p), ec);
    }
    bool RemoveDirectory(const std::string& p) override {
        std::error_code ec;
        return fs::is_directory(Native(p)) && fs::remove(Trimmed(p), ec);
    }
    bool DeleteFile(const std::string& p) override {
        std::string n = Trimmed(p);
        std::error_code ec;
        if (undeletable.count(n) || ReadOnly(n) || fs::is_directory(fs::symlink_status(n)))
            return false;
        attributes.erase(n);
        return fs::remove(n, ec);
    }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        if (!Writable(Native(to))) return false;
        fs::rename(Native(from), Native(to), ec);
        return !ec;
    }
    bool CopyFile(const std::string& from, const std::string& to) override {
        std::error_code ec;
        if (!Writable(Native(to))) return false;
        fs::copy_file(Native(from), Native(to), fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        // Like Windows, the copy takes the source's attributes.
        auto source = attributes.find(Native(from));
        if (source != attributes.end()) attributes[Native(to)] = source->second;
        return true;
    }
    std::optional<std::vector<DirEntry>> ListDirectory(const std::string& p) override {
        std::error_code ec;
        std::vector<DirEntry> out;
        for (const auto& e : fs::directory_iterator(Native(p), ec)) {
            out.push_back({e.path().filename().string(), e.is_directory() && !e.is_symlink(),
                           e.is_symlink()});
        }
        if (ec) return std::nullopt;
        return out;
    }
    std::optional<std::uint32_t> GetAttributes(const std::string& p) override {
        std::string n = Native(p);
        if (!fs::exists(n)) return std::nullopt;
        if (fs::is_directory(n)) return platform::kAttrDirectory;
        auto it = attributes.find(n);
        return it == attributes.end() ? platform::kAttrArchive : it->second;
    }
    bool SetAttributes(const std::string& p, std::uint32_t a) override {
        if (!fs::exists(Native(p))) return false;
        attributes[Native(p)] = a;
        return true;
    }
    std::optional<platform::LocalTime> GetLastWriteTime(const std::string&) override {
        return std::nullopt;
    }
    bool SetLastWriteTime(const std::string&, const platform::LocalTime&) override { return false; }
    std::optional<std::uint64_t> FileSize(const std::string& p) override {
        std::error_code ec;
        auto size = fs::file_size(Native(p), ec);
        if (ec) return std::nullopt;
        return size;
    }
    std::unique_ptr<platform::IReadStream> OpenRead(const std::string&) override { return nullptr; }
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& p, bool append) override {
        if (!Writable(Native(p))) return nullptr;
        auto stream = std::make_unique<Stream>(Native(p), append);
        if (!stream->out) return nullptr;
        return stream;
    }
    bool EnsurePrivateDirectory(const std::string&) override { return false; }
    std::string NativePath(const std::string& p) override { return Native(p); }

private:
    struct Stream : platform::IWriteStream {
        std::ofstream out;
        Stream(const std::string& p, bool append)
            : out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) {}
        void Write(const char* data, std::size_t size) override {
            out.write(data, static_cast<std::streamsize>(size));
        }
        void Close() override {
            out.close();
            if (!out) throw std::runtime_error("write failed");
        }
    };
    static std::string Trimmed(const std::string& p) {
        std::string n = Native(p);
        while (n.size() > 1 && n.back() == '/') n.pop_back();
        return n;
    }
    bool ReadOnly(const std::string& n) {
        auto it = attributes.find(n);
        return it != attributes.end() && (it->second & platform::kAttrReadOnly);
    }
    bool Writable(const std::string& n) { return !unwritable.count(n) && !ReadOnly(n); }
};

class FakeEnvironment : public platform::IEnvironment {
public:
    std::string programFile;
    std::string GetVariable(const std::string&) override { return ""; }
    std::string ProgramFile() override { return programFile; }
    std::string ProgramFolder() override {
        return programFile.substr(0, programFile.find_last_of('/') + 1);
    }
};

class FakeProcesses : public platform::IProcesses {
public:
    std::vector<std::string> killed;
    std::vector<std::string> started;
    bool startSucceeds = true;
    bool killThrows = false;
    bool KillByName(const std::string& name) override {
        if (killThrows) throw std::runtime_error("no process table");
        killed.push_back(name);
        return true;
    }
    bool IsFileInUse(const std::string&) override { return false; }
    bool StartCommandFile(const std::string& path) override {
        started.push_back(Native(path));
        return startSucceeds;
    }
};

// Trusts a file whose contents are the "signed" program.
class FakeSignature : public platform::ICodeSignature {
public:
    std::vector<std::string> checked;
    bool IsTrusted(const std::string& path) override {
        checked.push_back(Native(path));
        return ReadDisk(Native(path)) == "new program, signed";
    }
};

// Unpacks a scripted list of entries, but only from the package bytes the server sent, and
// refuses (writing nothing) an entry that would leave the folder, as the real reader does.
class FakeArchive : public platform::IArchive {
public:
    std::string packageBytes;
    std::vector<std::pair<std::string, std::string>> entries;  // name ("/"), contents
    int calls = 0;
    ExtractResult ExtractAll(const std::string& archive, const std::string& folder,
                             std::vector<std::string>* extracted) override {
        ++calls;
        if (ReadDisk(Native(archive)) != packageBytes) return ExtractResult::CannotOpen;
        for (const auto& [name, data] : entries)
            if (LeavesFolder(name)) return ExtractResult::UnsafeEntry;
        for (const auto& [name, data] : entries) {
            WriteDisk(fs::path(Native(folder)) / name, data);
            if (extracted) extracted->push_back(name);
        }
        return ExtractResult::Ok;
    }
};

// Scripted transfer clients: a reply per address (or remote path), each either a body or a
// failure; a failure can follow part of the body. Unknown addresses fail like a missing file.
struct Reply {
    std::string body;
    std::optional<TransferErrorClass> failure = std::nullopt;
    std::string message = "scripted failure";
};

class ScriptedReplies {
public:
    std::map<std::string, Reply> replies;
    std::vector<std::string> log;

protected:
    std::string Serve(const std::string& what, const DataSink* sink) {
        log.push_back(what);
        auto it = replies.find(what);
        if (it == replies.end()) throw TransferError(TransferErrorClass::Other, "404 " + what);
        const Reply& r = it->second;
        if (r.failure && !sink) throw TransferError(*r.failure, r.message);
        if (sink) (*sink)(r.body.data(), r.body.size());
        if (r.failure) throw TransferError(*r.failure, r.message);
        return r.body;
    }
};

class ScriptedHttp : public IHttpClient, public ScriptedReplies {
public:
    std::string Get(const std::string& url) override { return Serve(url, nullptr); }
    void GetToSink(const std::string& url, const DataSink& sink) override { Serve(url, &sink); }
    std::string GetText(const std::string& url) override { return Serve(url, nullptr); }
    void Disconnect() override { log.push_back("disconnect"); }
    void SetProxy(const ProxySettings&) override {}
    void SetProgressHandler(ProgressHandler) override {}
};

class ScriptedFtp : public IFtpClient, public ScriptedReplies {
public:
    bool connected = false;
    void SetHost(const std::string&) override {}
    std::string Host() const override { return "ftp.test"; }
    void SetAccount(const std::string&, const std::string&) override {}
    void SetPassive(bool) override {}
    bool Passive() const override { return true; }
    void SetProxy(const ProxySettings&) override {}
    bool Connected() const override { return connected; }
    void Connect() override {
        log.push_back("connect");
        connected = true;
    }
    std::string Get(const std::string& path) override { return Serve(path, nullptr); }
    void GetToSink(const std::string& path, const DataSink& sink) override { Serve(path, &sink); }
    void Put(const std::string&, const std::string&) override {}
    void Disconnect() override {
        log.push_back("disconnect");
        connected = false;
    }
    void SetProgressHandler(ProgressHandler) override {}
};

constexpr const char* kVersionUrl = "http://updates.test/Vantorell/Update.ver";
constexpr const char* kPackageUrl = "http://updates.test/Vantorell/Vantorell.zip";
constexpr const char* kPackage = "PK package bytes";

class SelfUpdateTest : public ::testing::Test {
protected:
    fs::path root;
    fs::path programDir;  // native, the running program's folder
    fs::path tempDir;     // native, TempDir
    DiskFileSystem disk;
    FakeEnvironment env;
    FakeProcesses processes;
    FakeSignature signature;
    FakeArchive archive;
    ScriptedHttp http;
    ScriptedFtp ftp;
    test::FakeView view;
    RunContext run;

    SelfUpdateTest() {
        std::string pattern = (fs::temp_directory_path() / "selfupdate-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        root = pattern;
        tempDir = root / "tmp" / "temp_kbx";
        fs::create_directories(tempDir);
        run.sys.fs = &disk;
        run.sys.env = &env;
        run.sys.processes = &processes;
        run.sys.signature = &signature;
        run.sys.archive = &archive;
        run.http = &http;
        run.ftp = &ftp;
        run.view = &view;
        run.UrlScheme = "http://";
        run.ServerAddress = "updates.test";
        run.TempDir = IsDir(tempDir.string());
        run.ProgramVersionNumber = 1.90;
        run.InteractiveMode = false;
        UseProgramFolder("Vantorell", "Vantorell.exe");
        archive.packageBytes = kPackage;
    }
    ~SelfUpdateTest() override { fs::remove_all(root); }

    void UseProgramFolder(const std::string& folder, const std::string& runningName) {
        programDir = root / folder;
        fs::create_directories(programDir);
        env.programFile = (programDir / runningName).string();
        WriteDisk(env.programFile, "running program");
    }

    void PublishVersion(const std::string& text) { http.replies[kVersionUrl] = {text}; }
    void PublishNewer(std::vector<std::pair<std::string, std::string>> entries) {
        PublishVersion("1.95 2048000\r\n");
        http.replies[kPackageUrl] = {kPackage};
        archive.entries = std::move(entries);
    }

    // The exit code of a program end, or nullopt when SelfUpdate returned.
    std::optional<int> Run() {
        try {
            SelfUpdate(run);
            return std::nullopt;
        } catch (const ProgramEnd& end) {
            return end.exitCode();
        }
    }

    std::string InProgramDir(const std::string& name) { return ReadDisk(programDir / name); }
    bool ExistsInProgramDir(const std::string& name) { return fs::exists(programDir / name); }
    bool StagingGone() { return !fs::exists(tempDir / "selfupdate"); }
};

const std::vector<std::pair<std::string, std::string>> kSignedPackage = {
    {"_Vantorell.exe", "new program, signed"},
    {"_Vantorell.exe.sig", "signature"},
    {"lib/libnew.so", "new library"},
};

// ---- the version file and the comparison -------------------------------------------------

struct VersionCase {
    const char* text;
    double version;
    std::int64_t size;
    bool logAll;
};

TEST(VersionFile, ReadsTheThreeItems) {
    const VersionCase cases[] = {
        {"1.91 12345 LOG=ALL", 1.91, 12345, true},
        {"1.91 12345 log=all\r\n", 1.91, 12345, true},
        {" \t\r\n1.91\r\n\t 12345 \t LOG=ALL \t\r\nnext line", 1.91, 12345, true},
        {"1.91\r\n12345\r\nLOG=ALL\r\n", 1.91, 12345, false},  // marker on a later line
        {"1.91 12345 LOG=ALLX", 1.91, 12345, false},
        {"1.91 12345 LOG= ALL", 1.91, 12345, false},
        {"1.91\x1a"
         "12345\x01LOG=ALL",
         1.91, 12345, true},                    // control characters end items
        {"1.91 12345LOG=ALL", 1.91, 0, false},  // not a number: 0
        {"", 0, 0, false},
        {"\r\n\r\n", 0, 0, false},
        {"1.91", 1.91, 0, false},
        {"1.91\r\n", 1.91, 0, false},
        {"1,91 100", 0, 100, false},
        {"abc xyz LOG=ALL", 0, 0, true},
        {"nan inf", 0, 0, false},
        {"1e999 99999999999999999999", 0, 0, false},
        {"+2.5 -7", 2.5, -7, false},
        {"+-2.5 0x10", 0, 0, false},
        {"\xff\xfe garbage", 0, 0, false},
    };
    for (const auto& c : cases) {
        VersionInfo info = ReadVersionFile(c.text);
        EXPECT_DOUBLE_EQ(info.version, c.version) << c.text;
        EXPECT_EQ(info.size, c.size) << c.text;
        EXPECT_EQ(info.logAll, c.logAll) << c.text;
    }
    // Embedded zero bytes are part of the file, not its end.
    VersionInfo withZero = ReadVersionFile(std::string("\0 2.5 10 LOG=ALL", 16));
    EXPECT_DOUBLE_EQ(withZero.version, 2.5);
    EXPECT_TRUE(withZero.logAll);
}

TEST(VersionFile, NewerOnlyBeyondAThousandth) {
    EXPECT_FALSE(IsNewerVersion(1.90, 1.90));
    EXPECT_FALSE(IsNewerVersion(1.9005, 1.90));
    EXPECT_TRUE(IsNewerVersion(1.902, 1.90));
    EXPECT_TRUE(IsNewerVersion(2.0, 1.90));
    EXPECT_FALSE(IsNewerVersion(1.80, 1.90));
    EXPECT_FALSE(IsNewerVersion(0, 1.90));
}

// ---- the version check -------------------------------------------------------------------

TEST_F(SelfUpdateTest, NoNewerVersionReturnsWithoutFetchingThePackage) {
    PublishVersion("1.9005 100 LOG=ALL\r\n");
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(http.log, (std::vector<std::string>{kVersionUrl, "disconnect"}));
    EXPECT_EQ(ReadDisk(tempDir / "Update.ver"), "1.9005 100 LOG=ALL\r\n");
    EXPECT_TRUE(run.LogAll);
    EXPECT_GE(view.eventsProcessed, 1);
    EXPECT_TRUE(view.statuses.empty());
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));

    PublishVersion("1.91 100\r\n");  // LogAll follows the file each time
    run.ProgramVersionNumber = 1.95;
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_FALSE(run.LogAll);
    EXPECT_EQ(archive.calls, 0);
}

TEST_F(SelfUpdateTest, OverFtpConnectsGetsAndDisconnects) {
    run.settings.UpdateProtocol = "FTP";
    ftp.replies["Vantorell/Update.ver"] = {"1.95 4096"};
    ftp.replies["Vantorell/Vantorell.zip"] = {kPackage};
    archive.entries = {{"readme.txt", "only a readme"}};
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(ftp.log,
              (std::vector<std::string>{"connect", "Vantorell/Update.ver", "disconnect", "connect",
                                        "Vantorell/Vantorell.zip", "disconnect"}));
    EXPECT_TRUE(http.log.empty());
    EXPECT_EQ(InProgramDir("readme.txt"), "only a readme");
}

TEST_F(SelfUpdateTest, SelfUpdateModeWithoutNewerVersionCopiesTheRunningFileAndEnds) {
    run.SelfUpdateMode = true;
    PublishVersion("1.90 100");
    EXPECT_EQ(Run(), kExitOk);
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), "running program");
    EXPECT_TRUE(processes.started.empty());
    EXPECT_FALSE(run.RunFailed);
}

// ---- the hand-over -----------------------------------------------------------------------

TEST_F(SelfUpdateTest, NewerVersionPlacesTheVerifiedCopyAndHandsOver) {
    PublishNewer(kSignedPackage);
    WriteDisk(programDir / "lib" / "libnew.so", "old library");

    EXPECT_EQ(Run(), kExitOk);

    EXPECT_EQ(view.statuses,
              (std::vector<std::string>{"Pobieranie nowej wersji programu Vantorell..."}));
    EXPECT_EQ(view.gaugeMax, 2000);
    EXPECT_FALSE(view.gaugeVisible);
    EXPECT_EQ(view.gaugePositions.back(), 0);
    EXPECT_EQ(http.log,
              (std::vector<std::string>{kVersionUrl, "disconnect", kPackageUrl, "disconnect"}));
    EXPECT_EQ(ReadDisk(tempDir / "Vantorell.zip"), kPackage);
    // Verified where it was staged, before anything reached the program's folder.
    EXPECT_EQ(signature.checked,
              (std::vector<std::string>{(tempDir / "selfupdate" / "_Vantorell.exe").string()}));
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), "new program, signed");
    EXPECT_EQ(InProgramDir("lib/libnew.so"), "new library");
    EXPECT_TRUE(*disk.GetAttributes((programDir / "_Vantorell.exe").string()) &
                platform::kAttrHidden);
    EXPECT_TRUE(StagingGone());
    ASSERT_EQ(processes.started, (std::vector<std::string>{(tempDir / "Vantorell.cmd").string()}));
    EXPECT_FALSE(run.RunFailed);
}

struct CommandCase {
    const char* folder;
    bool interactive;
    const char* tail;
};

TEST_F(SelfUpdateTest, CommandFileStartsTheCopyWithUpdAndTaskWhenUnattended) {
    const CommandCase cases[] = {
        {"Vantorell", false, " upd task"},
        {"Vantorell", true, " upd"},
        {"Program Files/Orvanta Vantorell", false, " upd task"},
        {"Program Files/Orvanta Vantorell", true, " upd"},
        {"Zażółć 'x' & (y)", false, " upd task"},
    };
    for (const auto& c : cases) {
        UseProgramFolder(c.folder, "Vantorell.exe");
        PublishNewer(kSignedPackage);
        run.InteractiveMode = c.interactive;
        EXPECT_EQ(Run(), kExitOk) << c.folder;
        std::string expected =
            "\"" + (programDir / "_Vantorell.exe").string() + "\"" + c.tail + "\n";
        EXPECT_EQ(ReadDisk(tempDir / "Vantorell.cmd"), expected) << c.folder;
    }
    // The line really starts the copy through sh, blanks and quotes in the folder included.
    fs::path seen = root / "arguments";
    UseProgramFolder("Program Files/it's here", "Vantorell.exe");
    PublishNewer({{"_Vantorell.exe", "new program, signed"}});
    ASSERT_EQ(Run(), kExitOk);
    WriteDisk(programDir / "_Vantorell.exe",
              "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen.string() + "'\n");
    fs::permissions(programDir / "_Vantorell.exe", fs::perms::owner_all);
    ASSERT_EQ(std::system(("/bin/sh '" + (tempDir / "Vantorell.cmd").string() + "'").c_str()), 0);
    EXPECT_EQ(ReadDisk(seen), "upd|task|");
}

TEST_F(SelfUpdateTest, FolderThatTheShellWouldReadIsRefused) {
    for (const char* folder : {"Van$HOME", "Van`id`", "Van\"torell"}) {
        UseProgramFolder(folder, "Vantorell.exe");
        PublishNewer(kSignedPackage);
        run.ErrorLines.clear();
        EXPECT_EQ(Run(), std::nullopt) << folder;
        ASSERT_EQ(run.ErrorLines.size(), 1u) << folder;
        EXPECT_EQ(run.ErrorLines[0].rfind("Błąd: ", 0), 0u);
        EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe")) << folder;
        EXPECT_FALSE(ExistsInProgramDir("lib")) << folder;
        EXPECT_FALSE(fs::exists(tempDir / "Vantorell.cmd")) << folder;
        EXPECT_FALSE(run.RunFailed);
    }
    EXPECT_TRUE(processes.started.empty());
}

TEST_F(SelfUpdateTest, SelfUpdateModePlacesTheCopyButStartsNothing) {
    run.SelfUpdateMode = true;
    PublishNewer(kSignedPackage);
    EXPECT_EQ(Run(), kExitOk);
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), "new program, signed");
    EXPECT_TRUE(processes.started.empty());
    EXPECT_FALSE(fs::exists(tempDir / "Vantorell.cmd"));
}

TEST_F(SelfUpdateTest, CopyThatCannotBeStartedLeavesTheRunToTheRunningVersion) {
    PublishNewer(kSignedPackage);
    processes.startSucceeds = false;
    EXPECT_EQ(Run(), std::nullopt);
    ASSERT_EQ(processes.started.size(), 1u);
}

// ---- the staging rule --------------------------------------------------------------------

TEST_F(SelfUpdateTest, UntrustedCopyPlacesNothing) {
    PublishNewer({{"_Vantorell.exe", "new program, tampered"},
                  {"_Vantorell.exe.sig", "signature"},
                  {"lib/libnew.so", "new library"}});
    WriteDisk(programDir / "lib" / "libnew.so", "old library");
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(signature.checked.size(), 1u);
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe.sig"));
    EXPECT_EQ(InProgramDir("lib/libnew.so"), "old library");
    EXPECT_TRUE(StagingGone());
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(run.ErrorLines.empty());
}

TEST_F(SelfUpdateTest, PackageWithoutCopyPlacesItsFilesAndTheRunGoesOn) {
    PublishNewer({{"libssl.so", "tls"}, {"plugins/a/b.dat", "deep"}});
    WriteDisk(programDir / "libssl.so", "old tls");
    // A copy left over from an earlier run is not what this package brought: never started.
    WriteDisk(programDir / "_Vantorell.exe", "stale copy");
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(InProgramDir("libssl.so"), "tls");
    EXPECT_EQ(InProgramDir("plugins/a/b.dat"), "deep");
    EXPECT_TRUE(signature.checked.empty());
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(StagingGone());
}

TEST_F(SelfUpdateTest, UnsafeEntryPlacesNothing) {
    PublishNewer({{"_Vantorell.exe", "new program, signed"}, {"../outside.txt", "escape"}});
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(archive.calls, 1);
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
    EXPECT_FALSE(fs::exists(root / "outside.txt"));
    EXPECT_TRUE(signature.checked.empty());
    EXPECT_TRUE(processes.started.empty());
}

TEST_F(SelfUpdateTest, CopyThatCannotBePlacedIsNotHandedOver) {
    PublishNewer(kSignedPackage);
    WriteDisk(programDir / "_Vantorell.exe", "stale copy");
    const std::string stale = (programDir / "_Vantorell.exe").string();
    disk.unwritable.insert(stale);
    disk.undeletable.insert(stale);
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), "stale copy");
    EXPECT_TRUE(processes.started.empty());
}

// ---- failures ----------------------------------------------------------------------------

struct FailureCase {
    bool package;  // the package fails, else the version file
    TransferErrorClass failure;
    bool debug;
    const char* expectedLine;  // nullptr: the debug branch, no line
    const char* expectedBox;   // debug box, or nullptr
};

TEST_F(SelfUpdateTest, FailureTable) {
    const char* versionConnection =
        "Błąd: Błąd połączenia z serwerem podczas pobierania informacji o wersji programu "
        "Vantorell!";
    const char* versionOther =
        "Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Vantorell!";
    const char* packageConnection =
        "Błąd: Błąd połączenia z serwerem podczas pobierania programu Vantorell!";
    const char* packageOther = "Błąd: Nieokreślony błąd podczas pobierania programu Vantorell!";
    using C = TransferErrorClass;
    const FailureCase cases[] = {
        {false, C::SocketHandle, false, versionConnection, nullptr},
        {false, C::CouldNotBind, false, versionConnection, nullptr},
        {false, C::SocketHandle, true, versionConnection, nullptr},
        {false, C::Other, false, versionOther, nullptr},
        {false, C::Other, true, nullptr, "Błąd 10: connection refused"},
        {true, C::SocketHandle, false, packageConnection, nullptr},
        {true, C::CouldNotBind, true, packageConnection, nullptr},
        {true, C::Other, false, packageOther, nullptr},
        {true, C::Other, true, nullptr, "Błąd 11: connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.package ? "package " : "version ") +
                     std::to_string(static_cast<int>(c.failure)) + (c.debug ? " debug" : ""));
        view.messages.clear();
        run.ErrorLines.clear();
        run.RunFailed = false;
        run.DebugMode = c.debug;
        archive.calls = 0;
        PublishNewer(kSignedPackage);
        // Part of the body arrives before the failure.
        Reply failing{c.package ? std::string("PK partial") : std::string("9.99 1"), c.failure,
                      "connection refused"};
        http.replies[c.package ? kPackageUrl : kVersionUrl] = failing;

        std::optional<int> end = Run();

        if (c.expectedLine) {
            EXPECT_EQ(end, kExitFailure);
            EXPECT_EQ(run.ErrorLines, (std::vector<std::string>{c.expectedLine}));
            EXPECT_TRUE(run.RunFailed);
        } else {
            EXPECT_EQ(end, std::nullopt);
            EXPECT_TRUE(run.ErrorLines.empty());
            EXPECT_FALSE(run.RunFailed);
        }
        if (c.expectedBox) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text, c.expectedBox);
            EXPECT_EQ(view.messages[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(view.messages.empty());
        }
        // Nothing of a failed transfer is ever unpacked or started.
        EXPECT_EQ(archive.calls, 0);
        EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
        EXPECT_TRUE(processes.started.empty());
        if (c.package && !c.expectedLine) {
            EXPECT_FALSE(view.gaugeVisible);
            EXPECT_FALSE(fs::exists(tempDir / "Vantorell.zip"));
        }
        if (!c.package && !c.expectedLine) {
            // Nothing received counts as version 0: no package asked for.
            EXPECT_EQ(std::count(http.log.begin(), http.log.end(), kPackageUrl), 0);
            EXPECT_EQ(ReadDisk(tempDir / "Update.ver"), "");
        }
        http.log.clear();
    }
}

TEST_F(SelfUpdateTest, InteractiveFailureShowsTheLineAsWarning) {
    run.InteractiveMode = true;
    http.replies[kVersionUrl] = {"", TransferErrorClass::SocketHandle};
    EXPECT_EQ(Run(), kExitFailure);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(run.RunFailed);
}

TEST_F(SelfUpdateTest, PackageThatCannotBeSavedIsAnUnspecifiedFailure) {
    PublishNewer(kSignedPackage);
    disk.unwritable.insert((tempDir / "Vantorell.zip").string());
    EXPECT_EQ(Run(), kExitFailure);
    EXPECT_EQ(run.ErrorLines,
              (std::vector<std::string>{
                  "Błąd: Nieokreślony błąd podczas pobierania programu Vantorell!"}));
}

// ---- the take-over by the copy -----------------------------------------------------------

struct TakeOverCase {
    TakeOverVariant variant;
    const char* obstacle;  // "", "read-only", "undeletable", "unwritable", "locked"
    std::vector<std::string> warnings;
    const char* contents;  // of the target afterwards
};

TEST_F(SelfUpdateTest, TakeOverVariants) {
    const std::string deleteWarning =
        "Ostrzeżenie: Nie udało się usunąć starej wersji programu Vantorell!";
    const std::string copyWarning =
        "Ostrzeżenie: Nie udało się zapisac nowej wersji programu Vantorell!";
    using V = TakeOverVariant;
    const TakeOverCase cases[] = {
        {V::Unattended, "", {}, "running program"},
        {V::Comparison, "", {}, "running program"},
        {V::Closing, "", {}, "running program"},
        {V::Exit, "", {}, "running program"},
        // The first two clear the read-only attribute first; the others cannot replace it.
        {V::Unattended, "read-only", {}, "running program"},
        {V::Comparison, "read-only", {}, "running program"},
        {V::Closing, "read-only", {copyWarning}, "old program"},
        {V::Exit, "read-only", {}, "old program"},
        {V::Unattended, "undeletable", {deleteWarning}, "running program"},
        {V::Comparison, "undeletable", {}, "running program"},
        {V::Closing, "undeletable", {}, "running program"},
        // Deleted, but not written again.
        {V::Unattended, "unwritable", {copyWarning}, ""},
        {V::Comparison, "unwritable", {copyWarning}, ""},
        {V::Closing, "unwritable", {copyWarning}, ""},
        {V::Exit, "unwritable", {}, ""},
        {V::Unattended, "locked", {deleteWarning, copyWarning}, "old program"},
        {V::Comparison, "locked", {copyWarning}, "old program"},
    };
    UseProgramFolder("Vantorell", "_Vantorell.exe");
    disk.SetAttributes(env.programFile, platform::kAttrArchive | platform::kAttrHidden);
    const std::string target = (programDir / "Vantorell.exe").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.variant)) + " " + c.obstacle);
        disk.undeletable.clear();
        disk.unwritable.clear();
        disk.attributes.erase(target);
        run.ErrorLines.clear();
        WriteDisk(target, "old program");
        std::string obstacle = c.obstacle;
        if (obstacle == "read-only") disk.SetAttributes(target, platform::kAttrReadOnly);
        if (obstacle == "undeletable") disk.undeletable.insert(target);
        if (obstacle == "unwritable" || obstacle == "locked") disk.unwritable.insert(target);
        if (obstacle == "locked") disk.undeletable.insert(target);

        TakeOverProgramFile(run, c.variant);

        EXPECT_EQ(run.ErrorLines, c.warnings);
        EXPECT_EQ(ReadDisk(target), c.contents);
        if (std::string(c.contents) == "running program") {
            EXPECT_EQ(*disk.GetAttributes(target), platform::kAttrArchive);
        }
    }
    // A missing target is simply written.
    disk.undeletable.clear();
    disk.unwritable.clear();
    fs::remove(target);
    run.ErrorLines.clear();
    TakeOverProgramFile(run, V::Unattended);
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_EQ(ReadDisk(target), "running program");
}

TEST_F(SelfUpdateTest, TakeOverOnlyByTheCopy) {
    UseProgramFolder("Vantorell", "_VANTORELL.EXE");
    EXPECT_TRUE(RunningAsCopy(run));
    UseProgramFolder("Other", "Vantorell.exe");
    EXPECT_FALSE(RunningAsCopy(run));
    WriteDisk(programDir / "Vantorell.exe", "itself");
    TakeOverProgramFile(run, TakeOverVariant::Unattended);
    EXPECT_EQ(InProgramDir("Vantorell.exe"), "itself");
    EXPECT_TRUE(run.ErrorLines.empty());
}

// ---- start-up clean-up -------------------------------------------------------------------

struct CleanupCase {
    const char* running;
    const char* killed;
    bool copyDeleted;
};

TEST_F(SelfUpdateTest, StartupCleanupEndsTheOtherCopyAndRemovesTheLeftover) {
    const CleanupCase cases[] = {
        {"Vantorell.exe", "_Vantorell.exe", true},
        {"VANTORELL.EXE", "_Vantorell.exe", true},
        {"_Vantorell.exe", "Vantorell.exe", false},
        {"_vantorell.exe", "Vantorell.exe", true},  // only the exact name spares the copy
        {"vantorell-dev", "Vantorell.exe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.running);
        UseProgramFolder(std::string("case-") + c.running, c.running);
        WriteDisk(programDir / "_Vantorell.exe", "copy");
        processes.killed.clear();
        StartupCleanup(run);
        EXPECT_EQ(processes.killed, (std::vector<std::string>{c.killed}));
        EXPECT_EQ(!ExistsInProgramDir("_Vantorell.exe"), c.copyDeleted);
    }
    // Errors are ignored.
    processes.killThrows = true;
    EXPECT_NO_THROW(StartupCleanup(run));
    disk.undeletable.insert((programDir / "_Vantorell.exe").string());
    processes.killThrows = false;
    EXPECT_NO_THROW(StartupCleanup(run));
}

}  // namespace
}  // namespace vantorell
