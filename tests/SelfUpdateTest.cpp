/*
 * Tests the self-update path end to end: reading the announced version file, comparing versions,
 * fetching the package and its detached signature over HTTP or FTP, checking signatures, staging
 * and placing the package's files, writing the command file that starts the copy, the copy's later
 * take-over of the program file, and the start-up clean-up. The fixture wires a RunContext to a
 * file system that adds read-only and per-path refusal rules to the POSIX one, plus fakes for
 * environment, processes, signature, archive, view and both transfer clients. Each test scripts
 * the server side, calls SelfUpdate through Run, then checks the exit code, error lines, transfer
 * events and files on disk. PublishNewer replaces the HTTP double, so it must come before Run
 * whenever a test needs a newer version. The last tests kill the take-over before each file change
 * in turn, and drive a real zip, real Ed25519 keys and a real detached start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/SelfUpdate.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "engine/Install.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/posix/publish/Ed25519Signer.h"
#include "platform/posix/publish/ZipWriter.h"
#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/FileChecks.h"
#include "tests/support/KillPoints.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedTransfer.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using platform::ExtractResult;
using test::FakeArchive;
using test::FakeEnvironment;
using test::FakeProcesses;
using test::FakeSignature;
using test::Native;
using test::ReadFile;
using test::WriteFile;

// The Linux file system with the rule of the platform the program was written for: a
// read-only file can be neither deleted nor overwritten (the tests run as root, where Linux
// would allow both). Single paths can also be made to refuse deletion or writing, and every
// attribute change is recorded (Linux keeps no hidden bit to look at).
class TestFileSystem : public platform::posix::PosixFileSystem {
public:
    // DeleteFile refuses these paths and returns false, just as it does for read-only files.
    std::set<std::string> undeletable;  // native paths
    // ReplaceFile, CopyFile and OpenWrite refuse these paths when they are the destination.
    std::set<std::string> unwritable;   // native paths
    // One entry per SetAttributes call, in call order, with the native path and the requested
    // bits. An entry is recorded even when the underlying call then fails.
    std::vector<std::pair<std::string, std::uint32_t>> attributeChanges;

    bool DeleteFile(const std::string& p) override {
        if (undeletable.count(Native(p)) || ReadOnly(p)) return false;
        return PosixFileSystem::DeleteFile(p);
    }
    // Only the destination is checked, so a read-only source, such as the running copy in the
    // take-over tests, can still replace another file.
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        return Writable(to) && PosixFileSystem::ReplaceFile(from, to);
    }
    bool CopyFile(const std::string& from, const std::string& to) override {
        return Writable(to) && PosixFileSystem::CopyFile(from, to);
    }
    // A refused open is reported as a null stream, which callers see as a failure to create the
    // file.
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& p, bool append) override {
        if (!Writable(p)) return nullptr;
        return PosixFileSystem::OpenWrite(p, append);
    }
    bool SetAttributes(const std::string& p, std::uint32_t attributes) override {
        attributeChanges.emplace_back(Native(p), attributes);
        return PosixFileSystem::SetAttributes(p, attributes);
    }

private:
    // A path without attributes, such as a file that does not exist yet, is not read-only, so it
    // can still be created. Directories never count as read-only.
    bool ReadOnly(const std::string& p) {
        auto a = GetAttributes(p);
        return a && (*a & platform::kAttrReadOnly) && !(*a & platform::kAttrDirectory);
    }
    bool Writable(const std::string& p) { return !unwritable.count(Native(p)) && !ReadOnly(p); }
};

// The URLs are built from UrlScheme, ServerAddress and the program's folder name, as set in the
// fixture constructor.
constexpr const char* kVersionUrl = "http://updates.test/Vantorell/Update.ver";
constexpr const char* kPackageUrl = "http://updates.test/Vantorell/Vantorell.zip";
constexpr const char* kSignatureUrl = "http://updates.test/Vantorell/Vantorell.zip.sig";
// The fake signature trusts these bytes from the constructor on, so the default package passes the
// whole-package check.
constexpr const char* kPackage = "PK package bytes";

// A program file carrying the version that "Update.ver" announces.
const std::string kNewProgram = test::kSignedNewProgram;

// The copy, its own signature file and a library in a subfolder: enough to test placing files in
// nested folders as well as handing over to the copy.
const std::vector<std::pair<std::string, std::string>> kSignedPackage = {
    {"_Vantorell.exe", kNewProgram},
    {"_Vantorell.exe.sig", "signature"},
    {"lib/libnew.so", "new library"},
};

class SelfUpdateTest : public ::testing::Test {
protected:
    test::ScratchFolder root;
    std::string programDir;  // native, ending with "/"
    std::string tempDir;     // native, ending with "/"
    TestFileSystem disk;
    FakeEnvironment env;
    FakeProcesses processes;
    FakeSignature signature;
    FakeArchive archive;
    test::ScriptedHttpClient http;
    test::ScriptedFtpClient ftp;
    test::FakeView view;
    RunContext run;

    // The fixture is built again for each TEST_F, so every test starts with an empty scratch
    // folder and fresh fakes.
    SelfUpdateTest() {
        tempDir = root / "tmp/temp_kbx/";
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
        run.TempDir = FolderPath(tempDir);
        // Any announced version more than a thousandth above 1.90 counts as newer; the published
        // 1.95 does.
        run.ProgramVersionNumber = 1.90;
        run.InteractiveMode = false;
        UseProgramFolder("Vantorell", "Vantorell.exe");
        archive.packageBytes = kPackage;
        signature.trusted.insert(kPackage);
    }

    // This can be called again inside a loop to switch folders. It does not remove the previous
    // folder, so each case uses its own folder name.
    void UseProgramFolder(const std::string& folder, const std::string& runningName) {
        programDir = root / folder + "/";
        env.programFile = programDir + runningName;
        // The running file needs content, because self-update mode copies it to the copy's name.
        WriteFile(env.programFile, "running program");
    }

    // signature: the package's signature on the server; nullopt when it is missing there.
    void PublishNewer(std::vector<std::pair<std::string, std::string>> entries,
                      const std::string& package = kPackage,
                      const std::optional<std::string>& signature = "signature") {
        // Replacing the whole double drops earlier scripts and the event log. The announced size
        // 2048000 is what the gauge maximum is checked against.
        http = test::ScriptedHttpClient();
        http.Reply(kVersionUrl, "1.95 2048000\r\n");
        http.Reply(kPackageUrl, package);
        if (signature)
            http.Reply(kSignatureUrl, *signature);
        else
            http.Fail(kSignatureUrl, TransferErrorClass::Other, "not found");
        archive.packageBytes = package;
        archive.entries = std::move(entries);
    }

    // The exit code of a program end, or nullopt when SelfUpdate returned.
    std::optional<int> Run() {
        // SelfUpdate ends the program by throwing ProgramEnd, so a normal return means the run
        // goes on with the running version.
        try {
            SelfUpdate(run);
            return std::nullopt;
        } catch (const ProgramEnd& end) {
            return end.exitCode();
        }
    }

    std::string InProgramDir(const std::string& name) { return ReadFile(programDir + name); }
    bool ExistsInProgramDir(const std::string& name) { return test::Exists(programDir + name); }
    // The package is staged in a "selfupdate" subfolder of the temporary folder before anything is
    // placed.
    bool StagingGone() { return !test::Exists(tempDir + "selfupdate"); }
};

// ---- the version file and the comparison -------------------------------------------------

struct VersionCase {
    // The raw file content; the three fields below are what ReadVersionFile must return for it.
    const char* text;
    double version;
    std::int64_t size;
    bool logAll;
};

// Items are separated by blanks or control characters and parsed one by one, so a bad version
// ("1,91") still leaves a good size. The marker counts only as the exact third item, case ignored,
// and not after CR LF. Numbers outside double or int64 range, nan, inf, hex and a doubled sign all
// give 0.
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
    // A zero byte is a control character like any other, not the end of the file.
    VersionInfo withZero = ReadVersionFile(std::string("\0 2.5 10 LOG=ALL", 16));
    EXPECT_DOUBLE_EQ(withZero.version, 2.5);
    EXPECT_TRUE(withZero.logAll);
}

// The running version is 1.90 in each case: 1.9005 is only 0.0005 higher and is not newer, while
// 1.902 is 0.002 higher and is newer.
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
    // 1.9005 is not newer than 1.90, so only the version file is fetched. It is still saved as
    // received, and its marker still sets LogAll.
    http.Reply(kVersionUrl, "1.9005 100 LOG=ALL\r\n");
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(http.Events(),
              (std::vector<std::string>{std::string("GET ") + kVersionUrl, "DISCONNECT"}));
    EXPECT_EQ(ReadFile(tempDir + "Update.ver"), "1.9005 100 LOG=ALL\r\n");
    EXPECT_TRUE(run.LogAll);
    EXPECT_GE(view.eventsProcessed, 1);
    // With nothing to download, no status text is shown, although the view's events were
    // processed.
    EXPECT_TRUE(view.statuses.empty());
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));

    http = test::ScriptedHttpClient();
    // With a running version of 1.95, the announced 1.91 is older. The missing marker now clears
    // LogAll, and the archive is never opened.
    http.Reply(kVersionUrl, "1.91 100\r\n");  // LogAll follows the file each time
    run.ProgramVersionNumber = 1.95;
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_FALSE(run.LogAll);
    EXPECT_EQ(archive.calls, 0);
}

TEST_F(SelfUpdateTest, OverFtpConnectsGetsAndDisconnects) {
    // This setting moves every transfer to the FTP client, with paths relative to the server and
    // no scheme.
    run.settings.UpdateProtocol = "FTP";
    ftp.Reply("Vantorell/Update.ver", "1.95 4096");
    ftp.Reply("Vantorell/Vantorell.zip", kPackage);
    ftp.Reply("Vantorell/Vantorell.zip.sig", "signature");
    archive.entries = {{"readme.txt", "only a readme"}};
    EXPECT_EQ(Run(), std::nullopt);
    // Each file gets its own connect, transfer and disconnect. Files are fetched through the sink,
    // the version file with a plain get.
    EXPECT_EQ(ftp.Events(), (std::vector<std::string>{
                                "CONNECT", "GET Vantorell/Update.ver", "DISCONNECT", "CONNECT",
                                "SINK Vantorell/Vantorell.zip", "DISCONNECT", "CONNECT",
                                "SINK Vantorell/Vantorell.zip.sig", "DISCONNECT"}));
    EXPECT_TRUE(http.Events().empty());
    // A package without the copy is still placed, and SelfUpdate returns without starting
    // anything.
    EXPECT_EQ(InProgramDir("readme.txt"), "only a readme");
}

TEST_F(SelfUpdateTest, SelfUpdateModeWithoutNewerVersionCopiesTheRunningFileAndEnds) {
    // In self-update mode with no newer version, the running file itself becomes the copy, and the
    // program ends with exit OK.
    run.SelfUpdateMode = true;
    http.Reply(kVersionUrl, "1.90 100");
    EXPECT_EQ(Run(), kExitOk);
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), "running program");
    EXPECT_TRUE(processes.started.empty());
    EXPECT_FALSE(run.RunFailed);
}

// ---- the hand-over -----------------------------------------------------------------------

TEST_F(SelfUpdateTest, NewerVersionPlacesTheVerifiedCopyAndHandsOver) {
    PublishNewer(kSignedPackage);
    WriteFile(programDir + "lib/libnew.so", "old library");

    // The hand-over ends the program with exit OK after starting the command file.
    EXPECT_EQ(Run(), kExitOk);

    EXPECT_EQ(view.statuses,
              (std::vector<std::string>{"Pobieranie nowej wersji programu Vantorell..."}));
    // 2048000 bytes announced give a gauge maximum of 2000, that is 2048000 / 1024.
    EXPECT_EQ(view.gaugeMax, 2000);
    EXPECT_FALSE(view.gaugeVisible);
    ASSERT_FALSE(view.gaugePositions.empty());
    // The gauge is hidden and reset to 0 once the download is done.
    EXPECT_EQ(view.gaugePositions.back(), 0);
    EXPECT_EQ(http.Events(),
              (std::vector<std::string>{std::string("GET ") + kVersionUrl, "DISCONNECT",
                                        std::string("SINK ") + kPackageUrl, "DISCONNECT",
                                        std::string("SINK ") + kSignatureUrl, "DISCONNECT"}));
    EXPECT_EQ(ReadFile(tempDir + "Vantorell.zip"), kPackage);
    // The whole package before it is opened, then the copy where it was staged, before
    // anything reached the program's folder.
    EXPECT_EQ(signature.checked, (std::vector<std::string>{tempDir + "Vantorell.zip",
                                                           tempDir + "selfupdate/_Vantorell.exe"}));
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), kNewProgram);
    EXPECT_EQ(InProgramDir("lib/libnew.so"), "new library");
    ASSERT_FALSE(disk.attributeChanges.empty());
    // The placed copy is hidden by the last attribute change made.
    EXPECT_EQ(disk.attributeChanges.back().first, programDir + "_Vantorell.exe");
    EXPECT_TRUE(disk.attributeChanges.back().second & platform::kAttrHidden);
    EXPECT_TRUE(StagingGone());
    // The command file in the temporary folder is started, not the copy itself.
    EXPECT_EQ(processes.started, (std::vector<std::string>{tempDir + "Vantorell.cmd"}));
    EXPECT_FALSE(run.RunFailed);
}

// The folder the program runs from, whether the run is interactive, and the words expected after
// the quoted copy path.
struct CommandCase {
    const char* folder;
    bool interactive;
    const char* tail;
};

// The copy path is written inside double quotes, so blanks, single quotes, &, parentheses, # and
// non-ASCII letters pass through. "task" is added only when the run is unattended.
TEST_F(SelfUpdateTest, CommandFileStartsTheCopyWithUpdAndTaskWhenUnattended) {
    const CommandCase cases[] = {
        {"Vantorell", false, " upd task"},
        {"Vantorell", true, " upd"},
        {"Program Files/Orvanta Vantorell", false, " upd task"},
        {"Program Files/Orvanta Vantorell", true, " upd"},
        {"Zażółć 'x' & (y) #1", false, " upd task"},
    };
    for (const auto& c : cases) {
        UseProgramFolder(c.folder, "Vantorell.exe");
        PublishNewer(kSignedPackage);
        run.InteractiveMode = c.interactive;
        EXPECT_EQ(Run(), kExitOk) << c.folder;
        EXPECT_EQ(ReadFile(tempDir + "Vantorell.cmd"),
                  "\"" + programDir + "_Vantorell.exe\"" + c.tail + "\n")
            << c.folder;
    }
}

TEST_F(SelfUpdateTest, FolderThatTheShellWouldReadIsRefused) {
    // A shell still reads $, the backtick and the double quote inside double quotes, and a newline
    // ends the command line. These folders are refused before anything is placed.
    for (const char* folder : {"Van$HOME", "Van`id`", "Van\"torell", "Van\ntorell"}) {
        UseProgramFolder(folder, "Vantorell.exe");
        PublishNewer(kSignedPackage);
        run.ErrorLines.clear();
        EXPECT_EQ(Run(), std::nullopt) << folder;
        ASSERT_EQ(run.ErrorLines.size(), 1u) << folder;
        // rfind with position 0 is a starts-with test on the error prefix.
        EXPECT_EQ(run.ErrorLines[0].rfind("Błąd: ", 0), 0u);
        EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe")) << folder;
        EXPECT_FALSE(ExistsInProgramDir("lib")) << folder;
        EXPECT_FALSE(test::Exists(tempDir + "Vantorell.cmd")) << folder;
        // The refusal is reported as one error line, but the run is not marked as failed.
        EXPECT_FALSE(run.RunFailed);
    }
    EXPECT_TRUE(processes.started.empty());
}

TEST_F(SelfUpdateTest, SelfUpdateModePlacesTheCopyButStartsNothing) {
    run.SelfUpdateMode = true;
    PublishNewer(kSignedPackage);
    EXPECT_EQ(Run(), kExitOk);
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), kNewProgram);
    EXPECT_TRUE(processes.started.empty());
    EXPECT_FALSE(test::Exists(tempDir + "Vantorell.cmd"));
}

TEST_F(SelfUpdateTest, CopyThatCannotBeStartedLeavesTheRunToTheRunningVersion) {
    PublishNewer(kSignedPackage);
    // The command file is written and its start is tried once; a failed start makes SelfUpdate
    // return, and the run goes on.
    processes.startSucceeds = false;
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(processes.started.size(), 1u);
    EXPECT_FALSE(run.RunFailed);
}

// ---- the staging rule --------------------------------------------------------------------

TEST_F(SelfUpdateTest, UntrustedCopyPlacesNothing) {
    // The whole package passes its check, but the staged copy fails its own check. So the library
    // stays old, the staging folder is removed, and no error line is written.
    PublishNewer({{"_Vantorell.exe", "new program, tampered"},
                  {"_Vantorell.exe.sig", "signature"},
                  {"lib/libnew.so", "new library"}});
    WriteFile(programDir + "lib/libnew.so", "old library");
    EXPECT_EQ(Run(), std::nullopt);
    // Two checks: the package, then the staged copy.
    EXPECT_EQ(signature.checked.size(), 2u);
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe.sig"));
    EXPECT_EQ(InProgramDir("lib/libnew.so"), "old library");
    EXPECT_TRUE(StagingGone());
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(run.ErrorLines.empty());
}

TEST_F(SelfUpdateTest, PackageWithoutCopyPlacesItsFilesAndTheRunGoesOn) {
    // The package brings no copy, so only the package signature is checked, and its files are
    // placed in nested folders too.
    PublishNewer({{"libssl.so", "tls"}, {"plugins/a/b.dat", "deep"}});
    WriteFile(programDir + "libssl.so", "old tls");
    // A copy left over from an earlier run is not what this package brought: never started.
    WriteFile(programDir + "_Vantorell.exe", "stale copy");
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(InProgramDir("libssl.so"), "tls");
    EXPECT_EQ(InProgramDir("plugins/a/b.dat"), "deep");
    EXPECT_EQ(signature.checked, (std::vector<std::string>{tempDir + "Vantorell.zip"}));
    EXPECT_TRUE(processes.started.empty());
    EXPECT_TRUE(StagingGone());
}

// The package as a whole carries the signature, checked before anything of it is opened.
// A package that fails is deleted with its signature, nothing of it is placed, and the run
// goes on with the running version.
TEST_F(SelfUpdateTest, PackageWithoutAValidSignaturePlacesNothing) {
    // The one warning line each rejected package must leave.
    const std::string warning =
        "Ostrzeżenie: Pakiet nowej wersji programu Vantorell nie ma ważnego podpisu i został "
        "odrzucony!";
    struct Case {
        const char* label;
        // Only the bytes kPackage are trusted by the fake signature, so any other bytes fail the
        // package check.
        std::string package;                   // the bytes served
        std::optional<std::string> signature;  // nullopt: not on the server
        bool debug;
        // The message box expected in debug mode, or nullptr when none may appear.
        const char* box;  // the debug box
    };
    const Case cases[] = {
        {"signed", kPackage, "signature", false, nullptr},
        {"changed after signing", std::string(kPackage) + " and one more entry", "signature", false,
         nullptr},
        {"changed after signing, debug", "PK other bytes", "signature", true,
         "Błąd 11: Podpis pakietu Vantorell.zip jest nieprawidłowy"},
        {"no signature on the server", kPackage, std::nullopt, true, "Błąd 11: not found"},
        {"another signature", kPackage, "signature of another signer", false, nullptr},
        {"a signature of endless size", kPackage, std::string(100 * 1024, 's'), true,
         "Błąd 11: Podpis Vantorell.zip.sig jest zbyt duży"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the unchanged, signed package is expected to pass.
        const bool trusted = std::string(c.label) == "signed";
        // Fixture state persists across the loop, so the program folder, the server script and the
        // recorded calls are reset for each case.
        fs::remove_all(programDir + "lib");
        fs::remove(programDir + "_Vantorell.exe");
        WriteFile(programDir + "lib/libnew.so", "old library");
        PublishNewer(kSignedPackage, c.package, c.signature);
        archive.calls = 0;
        run.DebugMode = c.debug;
        run.ErrorLines.clear();
        view.messages.clear();
        processes.started.clear();

        const std::optional<int> end = Run();

        EXPECT_FALSE(run.RunFailed);
        if (trusted) {
            EXPECT_EQ(end, kExitOk);
            EXPECT_EQ(InProgramDir("lib/libnew.so"), "new library");
            continue;
        }
        EXPECT_EQ(end, std::nullopt);
        // Zero archive calls: a rejected package is never opened.
        EXPECT_EQ(archive.calls, 0);
        EXPECT_EQ(InProgramDir("lib/libnew.so"), "old library");
        EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
        // Both the package and its signature are deleted from the temporary folder.
        EXPECT_FALSE(test::Exists(tempDir + "Vantorell.zip"));
        EXPECT_FALSE(test::Exists(tempDir + "Vantorell.zip.sig"));
        EXPECT_TRUE(processes.started.empty());
        EXPECT_EQ(run.ErrorLines, std::vector<std::string>{warning});
        if (c.box) {
            ASSERT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(view.messages[0].text, c.box);
            EXPECT_EQ(view.messages[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(view.messages.empty());
        }
    }
}

// A connection-class failure on the signature ends the run with the package-download line. A
// missing signature of class Other only rejects the package, as in the previous test.
TEST_F(SelfUpdateTest, ConnectionLostWhileFetchingTheSignatureEndsTheRun) {
    http.Reply(kVersionUrl, "1.95 2048000\r\n");
    http.Reply(kPackageUrl, kPackage);
    http.Fail(kSignatureUrl, TransferErrorClass::SocketHandle, "reset");
    archive.entries = kSignedPackage;
    EXPECT_EQ(Run(), kExitFailure);
    EXPECT_EQ(run.ErrorLines,
              (std::vector<std::string>{
                  "Błąd: Błąd połączenia z serwerem podczas pobierania programu Vantorell!",
                  "Przyczyna: reset"}));
    EXPECT_EQ(archive.calls, 0);
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
}

TEST_F(SelfUpdateTest, UnsafeEntryPlacesNothing) {
    PublishNewer({{"_Vantorell.exe", kNewProgram}, {"../outside.txt", "escape"}});
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(archive.calls, 1);
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
    EXPECT_FALSE(test::Exists(root / "outside.txt"));
    EXPECT_EQ(signature.checked, (std::vector<std::string>{tempDir + "Vantorell.zip"}));
    EXPECT_TRUE(processes.started.empty());
}

TEST_F(SelfUpdateTest, CopyThatCannotBePlacedIsNotHandedOver) {
    PublishNewer(kSignedPackage);
    WriteFile(programDir + "_Vantorell.exe", "stale copy");
    disk.unwritable.insert(programDir + "_Vantorell.exe");
    disk.undeletable.insert(programDir + "_Vantorell.exe");
    EXPECT_EQ(Run(), std::nullopt);
    EXPECT_EQ(InProgramDir("_Vantorell.exe"), "stale copy");
    EXPECT_TRUE(processes.started.empty());
}

// ---- failures ----------------------------------------------------------------------------

struct FailureCase {
    // When true, the package request fails after a newer version is announced; when false, the
    // version file request fails.
    bool package;  // the package fails, else the version file
    TransferErrorClass failure;
    bool debug;
    const char* expectedLine;  // the fatal line, or nullptr for the debug branch
    const char* expectedBox;   // the debug box, or nullptr
};

// SocketHandle and CouldNotBind are connection errors and always fatal. Other is fatal outside
// debug mode. In debug mode, Other shows a box numbered 10 for the version file or 11 for the
// package, and the run goes on unmarked.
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
        archive.entries = kSignedPackage;
        http = test::ScriptedHttpClient();
        // Only package cases announce a newer version, so the package is requested and fails.
        if (c.package) http.Reply(kVersionUrl, "1.95 2048000");
        http.Fail(c.package ? kPackageUrl : kVersionUrl, c.failure, "connection refused");

        std::optional<int> end = Run();

        if (c.expectedLine) {
            EXPECT_EQ(end, kExitFailure);
            // The fixed line, then the failure's own cause.
            EXPECT_EQ(run.ErrorLines,
                      (std::vector<std::string>{c.expectedLine, "Przyczyna: connection refused"}));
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
        // After a debug-branch package failure, the gauge is hidden again and the partial package
        // is deleted.
        if (c.package && !c.expectedLine) {
            EXPECT_FALSE(view.gaugeVisible);
            EXPECT_FALSE(test::Exists(tempDir + "Vantorell.zip"));
        }
        if (!c.package && !c.expectedLine) {
            // Nothing received counts as version 0: no package asked for.
            EXPECT_EQ(http.Requests(), (std::vector<std::string>{kVersionUrl}));
            // The empty version file is still written to the temporary folder.
            EXPECT_EQ(ReadFile(tempDir + "Update.ver"), "");
        }
    }
}

TEST_F(SelfUpdateTest, InteractiveFailureShowsTheLineAsWarning) {
    // In interactive mode the fatal line is also shown as one message box with a warning icon, and
    // the run is still marked failed.
    run.InteractiveMode = true;
    http.Fail(kVersionUrl, TransferErrorClass::SocketHandle);
    EXPECT_EQ(Run(), kExitFailure);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(run.RunFailed);
}

TEST_F(SelfUpdateTest, PackageThatCannotBeSavedIsAnUnspecifiedFailure) {
    PublishNewer(kSignedPackage);
    // Failing to create the download file in the temporary folder counts as a class-Other package
    // failure. Its cause line starts with the fixed text and is followed by the path.
    disk.unwritable.insert(tempDir + "Vantorell.zip");
    EXPECT_EQ(Run(), kExitFailure);
    ASSERT_EQ(run.ErrorLines.size(), 2u);
    EXPECT_EQ(run.ErrorLines[0], "Błąd: Nieokreślony błąd podczas pobierania programu Vantorell!");
    EXPECT_EQ(run.ErrorLines[1].rfind("Przyczyna: Nie można utworzyć pliku ", 0), 0u);
}

// ---- the take-over by the copy -----------------------------------------------------------

struct TakeOverCase {
    TakeOverVariant variant;
    // The obstacle put on the target before the take-over.
    const char* obstacle;  // "", "read-only", "undeletable", "unwritable", "locked"
    std::vector<std::string> warnings;
    // The target's content afterwards: "running program" means the copy replaced it, and "old
    // program" means it stayed.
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
        // The old file is replaced, never deleted first.
        {V::Unattended, "undeletable", {}, "running program"},
        {V::Comparison, "undeletable", {}, "running program"},
        {V::Closing, "undeletable", {}, "running program"},
        // What cannot be replaced stays as it was: the old program is still there to start.
        {V::Unattended, "unwritable", {deleteWarning, copyWarning}, "old program"},
        {V::Comparison, "unwritable", {copyWarning}, "old program"},
        {V::Closing, "unwritable", {copyWarning}, "old program"},
        {V::Exit, "unwritable", {}, "old program"},
        {V::Unattended, "locked", {deleteWarning, copyWarning}, "old program"},
        {V::Comparison, "locked", {copyWarning}, "old program"},
    };
    // Running as the copy makes the take-over write the running file over the program file.
    UseProgramFolder("Vantorell", "_Vantorell.exe");
    // The running copy is read-only; the new program file must not stay so.
    test::MakeReadOnly(env.programFile);
    const std::string target = programDir + "Vantorell.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.variant)) + " " + c.obstacle);
        // Obstacles, warnings and the target are reset for each case, with the target rewritten as
        // the old program.
        disk.undeletable.clear();
        disk.unwritable.clear();
        run.ErrorLines.clear();
        fs::remove(target);
        WriteFile(target, "old program");
        const std::string obstacle = c.obstacle;
        if (obstacle == "read-only") test::MakeReadOnly(target);
        if (obstacle == "undeletable" || obstacle == "locked") disk.undeletable.insert(target);
        if (obstacle == "unwritable" || obstacle == "locked") disk.unwritable.insert(target);

        TakeOverProgramFile(run, c.variant);

        EXPECT_EQ(run.ErrorLines, c.warnings);
        EXPECT_EQ(ReadFile(target), c.contents);
        if (std::string(c.contents) == "running program") {
            // The target stays writable after a successful take-over, though the running copy it
            // came from is read-only.
            EXPECT_TRUE(test::IsWritable(target));
        }
        // The temporary file carrying kNewFileSuffix never stays behind, whether the take-over
        // succeeded or not.
        EXPECT_FALSE(ExistsInProgramDir(std::string("Vantorell.exe") + kNewFileSuffix));
    }
    // A missing target is simply written.
    disk.undeletable.clear();
    disk.unwritable.clear();
    fs::remove(target);
    run.ErrorLines.clear();
    TakeOverProgramFile(run, V::Unattended);
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_EQ(ReadFile(target), "running program");
}

// Killed with SIGKILL before each change in turn, the take-over always leaves a program file
// that the scheduled job can start: the old one or the whole new one.
TEST(TakeOverKilled, EveryMomentLeavesAProgramFile) {
    // The kill point moves one change later each round until a child run finishes. Each round uses
    // a fresh scratch folder and fresh fakes.
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        ASSERT_LT(n, 100) << "the take-over never finished";
        test::ScratchFolder root;
        const std::string program = root / "Vantorell/";
        WriteFile(program + "Vantorell.exe", "old program");
        WriteFile(program + "_Vantorell.exe", "new program");
        ::chmod((program + "_Vantorell.exe").c_str(), 0555);
        test::KillingFileSystem disk;
        disk.killBefore = n;
        FakeEnvironment env;
        env.programFile = program + "_Vantorell.exe";
        test::FakeView view;
        RunContext run;
        run.sys.fs = &disk;
        run.sys.env = &env;
        run.view = &view;
        run.InteractiveMode = false;

        const test::ChildEnd end =
            test::RunInChild([&] { TakeOverProgramFile(run, TakeOverVariant::Unattended); });

        // The child must end either killed or finished; Failed means it broke in some other way.
        ASSERT_NE(end, test::ChildEnd::Failed);
        const std::string content = ReadFile(program + "Vantorell.exe");
        EXPECT_TRUE(content == "old program" || content == "new program") << content;
        if (end == test::ChildEnd::Finished) {
            EXPECT_EQ(content, "new program");
            EXPECT_TRUE(test::IsWritable(program + "Vantorell.exe"));
            EXPECT_FALSE(test::Exists(program + "Vantorell.exe" + kNewFileSuffix));
            break;
        }
    }
}

TEST_F(SelfUpdateTest, TakeOverOnlyByTheCopy) {
    // A copy running under an upper-case name is still recognised as the copy.
    UseProgramFolder("Vantorell", "_VANTORELL.EXE");
    EXPECT_TRUE(RunningAsCopy(run));
    UseProgramFolder("Other", "Vantorell.exe");
    EXPECT_FALSE(RunningAsCopy(run));
    // From a folder where the running file is not the copy, the take-over changes nothing: no
    // attribute changes and no warnings.
    TakeOverProgramFile(run, TakeOverVariant::Unattended);
    EXPECT_EQ(InProgramDir("Vantorell.exe"), "running program");
    EXPECT_TRUE(disk.attributeChanges.empty());
    EXPECT_TRUE(run.ErrorLines.empty());
}

// ---- start-up clean-up -------------------------------------------------------------------

struct CleanupCase {
    const char* running;
    const char* killed;
    bool copyDeleted;
};

TEST_F(SelfUpdateTest, StartupCleanupEndsTheOtherCopyAndRemovesTheLeftover) {
    // The process named in "killed" must be ended. The copy is spared only when the running file
    // is named exactly as the copy. A lower-case copy name ends the main program like the copy
    // would, yet the copy is still deleted.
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
        WriteFile(programDir + "_Vantorell.exe", "copy");
        processes.killed.clear();
        StartupCleanup(run);
        EXPECT_EQ(processes.killed, (std::vector<std::string>{c.killed}));
        EXPECT_EQ(!ExistsInProgramDir("_Vantorell.exe"), c.copyDeleted);
    }
    // Errors are ignored, and a failed kill does not stop the removal.
    UseProgramFolder("Vantorell", "Vantorell.exe");
    WriteFile(programDir + "_Vantorell.exe", "copy");
    // A kill that throws is swallowed, and the leftover copy is still removed.
    processes.killThrows = true;
    EXPECT_NO_THROW(StartupCleanup(run));
    EXPECT_FALSE(ExistsInProgramDir("_Vantorell.exe"));
    WriteFile(programDir + "_Vantorell.exe", "copy");
    // An undeletable leftover also ends the clean-up without an exception.
    disk.undeletable.insert(programDir + "_Vantorell.exe");
    EXPECT_NO_THROW(StartupCleanup(run));
}

// ---- the whole hand-over on Linux --------------------------------------------------------

// A real package, a real signature check and a real detached start: the copy arrives
// executable and sh starts it with the right words, from a folder with blanks in its path.
TEST(SelfUpdateOnLinux, SignedPackageStartsTheCopy) {
    test::ScratchFolder root;
    const std::string trustedKey = root / "trusted.pem";
    const std::string strangerKey = root / "stranger.pem";
    const std::string publicKey = root / "trusted.pub.pem";
    // The openssl command line makes two Ed25519 keys and the public key of the trusted one. A
    // non-zero status fails the test.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + trustedKey +
                           "' 2>/dev/null && openssl genpkey -algorithm ed25519 -out '" +
                           strangerKey + "' 2>/dev/null && openssl pkey -in '" + trustedKey +
                           "' -pubout -out '" + publicKey + "' 2>/dev/null")
                              .c_str()),
              0);
    // The copy records the words it was started with.
    const std::string seen = root / "seen";
    const std::string copy = root / "build/_Vantorell.exe";
    // sh reads no further than exit: the version marker behind it is for the updater.
    WriteFile(copy, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + seen + ".part' && mv '" + seen +
                        ".part' '" + seen + "'\nexit 0\n" VANTORELL_VERSION_MARKER "2.00" +
                        std::string(1, '\0'));
    ::chmod(copy.c_str(), 0755);
    test::ScriptedHttpClient http;
    const std::string package = root / "Vantorell.zip";
    std::string packageSignature;
    // The signer's bytes are turned into a string for the HTTP double and the .sig file.
    auto sign = [&](const std::string& key, const std::string& file) {
        auto signature = platform::posix::SignFileEd25519(key, file);
        if (!signature) throw std::runtime_error("cannot sign " + file);
        return std::string(signature->begin(), signature->end());
    };
    // The HTTP double is rebuilt from the current package file and signature, announcing version
    // 2.00.
    auto serve = [&] {
        http = test::ScriptedHttpClient();
        http.Reply(kVersionUrl, "2.00 1000");
        http.Reply(kPackageUrl, ReadFile(package));
        http.Reply(kSignatureUrl, packageSignature);
    };
    // The package as the publisher makes it: the signed copy, a library, and the signature of
    // the whole package beside it.
    auto publish = [&](const std::string& key, const std::string& library) {
        WriteFile(copy + ".sig", sign(key, copy));
        WriteFile(root / "build/lib.so", library);
        ASSERT_TRUE(platform::posix::CreateZip(package, {{"_Vantorell.exe", copy},
                                                         {"_Vantorell.exe.sig", copy + ".sig"},
                                                         {"lib/lib.so", root / "build/lib.so"}}));
        packageSignature = sign(key, package);
        serve();
    };
    const std::string program = root / "Program Files/Orvanta Vantorell/";
    WriteFile(program + "Vantorell.exe", "old");
    // A leftover non-executable copy that the placed copy must replace before it can be started.
    WriteFile(program + "_Vantorell.exe", "leftover, not executable");
    const std::string temp = root / "tmp/temp_kbx/";
    fs::create_directories(temp);

    platform::posix::PosixFileSystem files;
    platform::posix::ZipArchive zip;
    platform::posix::ProcProcesses processes;
    // Only the trusted key's public half is known to the verifier, so the stranger's signatures
    // fail.
    platform::posix::Ed25519Signature signature(ReadFile(publicKey));
    FakeEnvironment env;
    env.programFile = program + "Vantorell.exe";
    test::FakeView view;
    RunContext run;
    run.sys = {.fs = &files,
               .env = &env,
               .processes = &processes,
               .signature = &signature,
               .archive = &zip};
    run.http = &http;
    run.view = &view;
    run.ServerAddress = "updates.test";
    run.TempDir = FolderPath(temp);
    run.InteractiveMode = false;

    publish(trustedKey, "library");
    try {
        SelfUpdate(run);
        ADD_FAILURE() << "no hand-over";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitOk);
    }
    EXPECT_EQ(ReadFile(program + "lib/lib.so"), "library");
    // The signature stays behind in the package.
    EXPECT_FALSE(test::Exists(program + "_Vantorell.exe.sig"));
    // Polls for up to 200 × 50 ms, that is 10 seconds, for the detached child's record.
    for (int i = 0; i < 200 && !test::Exists(seen); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An unattended run starts the copy with "upd" and "task", each followed by the separator the
    // script prints.
    EXPECT_EQ(ReadFile(seen), "upd|task|");

    // Packages that must not reach the program's folder: nothing of them is placed, the
    // running version goes on, and the package is gone from the temporary folder.
    fs::remove(program + "_Vantorell.exe");
    // Known contents make any overwrite of the settings file visible.
    WriteFile(program + "Vantorell.ini", "[Main]\r\nUpdateServer=1\r\n");
    WriteFile(root / "build/Vantorell.ini", "[Main]\r\nUpdateServer=3\r\n");
    WriteFile(root / "build/evil.so", "unsigned library");
    // Each entry rewrites the package and serves it again. All but the first and last re-zip after
    // signing, so the served signature belongs to other bytes. The first is signed by the stranger
    // key, and the last has an empty signature.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"signed by another key", [&] { publish(strangerKey, "library 2"); }},
        {"an extra file added after signing",
         [&] {
             publish(trustedKey, "library 2");
             ASSERT_TRUE(
                 platform::posix::CreateZip(package, {{"_Vantorell.exe", copy},
                                                      {"_Vantorell.exe.sig", copy + ".sig"},
                                                      {"lib/lib.so", root / "build/lib.so"},
                                                      {"lib/evil.so", root / "build/evil.so"}}));
             serve();
         }},
        {"a replaced Vantorell.ini",
         [&] {
             publish(trustedKey, "library 2");
             ASSERT_TRUE(platform::posix::CreateZip(
                 package, {{"_Vantorell.exe", copy},
                           {"_Vantorell.exe.sig", copy + ".sig"},
                           {"lib/lib.so", root / "build/lib.so"},
                           {"Vantorell.ini", root / "build/Vantorell.ini"}}));
             serve();
         }},
        {"without the copy, under a genuine package's signature",
         [&] {
             publish(trustedKey, "library 2");
             ASSERT_TRUE(platform::posix::CreateZip(
                 package, {{"Vantorell.ini", root / "build/Vantorell.ini"},
                           {"lib/lib.so", root / "build/lib.so"}}));
             serve();
         }},
        {"without the copy and unsigned",
         [&] {
             ASSERT_TRUE(platform::posix::CreateZip(
                 package, {{"Vantorell.ini", root / "build/Vantorell.ini"},
                           {"lib/lib.so", root / "build/lib.so"}}));
             packageSignature.clear();
             serve();
         }},
    };
    for (const auto& [label, release] : refused) {
        SCOPED_TRACE(label);
        release();
        run.ErrorLines.clear();
        // A refused package never ends the program. It leaves one warning line, the first run's
        // library and settings, the old program file, and no package in the temporary folder.
        EXPECT_NO_THROW(SelfUpdate(run));
        EXPECT_FALSE(test::Exists(program + "_Vantorell.exe"));
        EXPECT_FALSE(test::Exists(program + "lib/evil.so"));
        EXPECT_EQ(ReadFile(program + "lib/lib.so"), "library");
        EXPECT_EQ(ReadFile(program + "Vantorell.ini"), "[Main]\r\nUpdateServer=1\r\n");
        EXPECT_EQ(ReadFile(program + "Vantorell.exe"), "old");
        EXPECT_FALSE(test::Exists(temp + "Vantorell.zip"));
        EXPECT_EQ(run.ErrorLines.size(), 1u);
    }
}

}  // namespace
}  // namespace vantorell
