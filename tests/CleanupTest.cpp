/*
 * Tests RemoveObsoleteFiles and ClearFolder on a real scratch folder through the POSIX file system
 * and iconv. ScriptedHttp stands in for the server and a fake view for the interface. The fixture
 * registers one module whose folder is prog. Each obsolete-file test serves the list at listUrl,
 * then checks the requests, the list copy saved in TempDir, which files survive, and the errors
 * and messages recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/ProgramEnd.h"
#include "engine/Cleanup.h"
#include "platform/posix/IconvCodePage.h"
#include "platform/posix/PosixFileSystem.h"
#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/FileChecks.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell {
namespace {

// Answers GETs from a table; an address it does not know gets the server's 404.
class ScriptedHttp : public IHttpClient {
public:
    std::map<std::string, std::string> bodies;
    std::vector<std::string> requests;
    int disconnects = 0;

    // The address is recorded before the lookup, so requests also shows the ones answered with
    // 404.
    std::string Get(const std::string& url, std::size_t, const HttpRequestOptions&) override {
        requests.push_back(url);
        auto it = bodies.find(url);
        if (it == bodies.end())
            throw TransferError(TransferErrorClass::Other, "HTTP 404 Not Found");
        return it->second;
    }
    // The other request kinds are recorded with a prefix and fail, so any use of them shows up in
    // requests.
    void GetToSink(const std::string& url, const DataSink&, const HttpRequestOptions&) override {
        requests.push_back("sink " + url);
        throw TransferError(TransferErrorClass::Other, "not scripted");
    }
    std::string GetText(const std::string& url, std::size_t, const HttpRequestOptions&) override {
        requests.push_back("text " + url);
        throw TransferError(TransferErrorClass::Other, "not scripted");
    }
    std::string Post(const std::string& url, const std::string&, std::size_t) override {
        requests.push_back("post " + url);
        throw TransferError(TransferErrorClass::Other, "not scripted");
    }
    void Disconnect() override { ++disconnects; }
    void SetProxy(const ProxySettings&) override {}
    void SetProgressHandler(ProgressHandler) override {}
};

class CleanupTest : public ::testing::Test {
protected:
    // TempDir is created because the fetched list is saved there; SelectModule(0) picks the module
    // the tests later reach as CurrentModule.
    CleanupTest() {
        run.sys.fs = &fs;
        run.sys.codePage = &codePage;
        run.view = &view;
        run.http = &http;
        run.InteractiveMode = false;
        run.UrlScheme = "http://";
        run.ServerAddress = "127.0.0.1:8080";
        run.TempDir = root / "temp_kbx/";
        std::filesystem::create_directories(run.TempDir);
        auto& module = run.Modules.Add("Lumidor", std::make_unique<TProg>());
        module.IndexFile = "/Lumidor/index.kbx";
        module.ProgramDirectory = prog;
        run.SelectModule(0);
    }

    // Scheme, server address and the module's IndexFile with "-del" appended give the list's
    // address.
    const std::string listUrl = "http://127.0.0.1:8080/Lumidor/index.kbx-del";
    // root must stay declared before prog, which is built from it, since members are initialised
    // in declaration order.
    test::ScratchFolder root;
    const std::string prog = root / "prog/";
    platform::posix::PosixFileSystem fs;
    platform::posix::IconvCodePage codePage;
    test::FakeView view;
    ScriptedHttp http;
    RunContext run;
};

TEST_F(CleanupTest, DeletesListedFilesOnlyInsideTheModuleFolder) {
    for (const char* name : {"old.dll", "sub/gone.txt", "zażółć.txt", "ro.dll", "folder/inner.txt",
                             "c:x.txt", "keep.dll"})
        test::WriteFile(prog + name, "x");
    test::MakeReadOnly(prog + "ro.dll");
    test::WriteFile(root / "outside.txt", "x");
    // Paths use backslashes. The read-only ro.dll, the folder entry, both paths climbing out of
    // prog, c:x.txt, the blank line and missing.txt must all be left without any error.
    const std::string list =
        "old.dll\r\nsub\\gone.txt\r\nza\xBF\xF3\xB3\xE6.txt\r\nro.dll\r\nfolder\r\n"
        "..\\outside.txt\r\nsub\\..\\..\\outside.txt\r\nc:x.txt\r\n\r\nmissing.txt\r\n";
    http.bodies[listUrl] = list;
    run.settings.UpdateProtocol = "FTP";  // the list still comes over HTTP

    RemoveObsoleteFiles(run);

    EXPECT_EQ(http.requests, std::vector<std::string>{listUrl});
    EXPECT_EQ(http.disconnects, 1);
    EXPECT_GE(view.eventsProcessed, 1);
    // The list is saved in TempDir byte for byte as served.
    EXPECT_EQ(test::ReadFile(run.TempDir + "index.kbx-del"), list);
    for (const char* gone : {"old.dll", "sub/gone.txt", "zażółć.txt"})
        EXPECT_FALSE(test::Exists(prog + gone)) << gone;
    for (const char* kept : {"ro.dll", "folder/inner.txt", "c:x.txt", "keep.dll"})
        EXPECT_TRUE(test::Exists(prog + kept)) << kept;
    EXPECT_TRUE(test::Exists(root / "outside.txt"));
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(CleanupTest, NothingWithDeleteFilesNoOrWithoutAList) {
    test::WriteFile(prog + "old.dll", "x");
    http.bodies[listUrl] = "old.dll\r\n";
    // With "no", nothing is requested, no list is saved and no disconnect happens, as the later
    // count of 1 shows.
    run.settings.DeleteFiles = "no";
    RemoveObsoleteFiles(run);
    EXPECT_TRUE(http.requests.empty());
    EXPECT_FALSE(test::Exists(run.TempDir + "index.kbx-del"));
    EXPECT_TRUE(test::Exists(prog + "old.dll"));

    http.bodies.clear();  // the server has no list: its 404 is not an error
    run.settings.DeleteFiles = "yes";
    RemoveObsoleteFiles(run);
    EXPECT_EQ(http.requests, std::vector<std::string>{listUrl});
    EXPECT_EQ(http.disconnects, 1);
    EXPECT_TRUE(test::Exists(run.TempDir + "index.kbx-del"));
    // After a 404, an empty list file is still left in TempDir.
    EXPECT_EQ(test::ReadFile(run.TempDir + "index.kbx-del"), "");
    EXPECT_TRUE(test::Exists(prog + "old.dll"));
    EXPECT_TRUE(run.ErrorLines.empty());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(CleanupTest, IndexPathOfTheFtpListGetsTheSlashAfterTheHost) {
    // The FTP module list names the index relative to the account's folder.
    run.settings.UpdateProtocol = "FTP";
    // Without the leading slash, the address must still equal listUrl.
    run.CurrentModule->IndexFile = "Lumidor/index.kbx";
    test::WriteFile(prog + "old.dll", "x");
    http.bodies[listUrl] = "old.dll\r\n";
    RemoveObsoleteFiles(run);
    EXPECT_EQ(http.requests, std::vector<std::string>{listUrl});
    EXPECT_FALSE(test::Exists(prog + "old.dll"));
}

TEST_F(CleanupTest, AnUnwritableTempDirReachesTheCaller) {
    run.TempDir = root / "no such folder/";
    // Saving the list into a folder that does not exist throws, and the error reaches the caller.
    EXPECT_THROW(RemoveObsoleteFiles(run), std::runtime_error);
}

TEST_F(CleanupTest, ClearFolderDeletesEverythingButFollowsNoLink) {
    const std::string folder = root / "temp_kbx/0";
    test::WriteFile(folder + "/ro.txt", "x");
    test::MakeReadOnly(folder + "/ro.txt");
    test::WriteFile(folder + "/sub/deep/x.txt", "x");
    test::WriteFile(folder + "/sub/.hidden", "x");
    test::MakeReadOnly(folder + "/sub/.hidden");
    test::WriteFile(root / "target.txt", "target");
    test::WriteFile(root / "targetdir/inside.txt", "inside");
    test::MakeReadOnly(root / "target.txt");
    std::filesystem::create_symlink(root / "target.txt", folder + "/link.txt");
    std::filesystem::create_directory_symlink(root / "targetdir", folder + "/sub/linkdir");

    // Despite the backslashes and trailing separator, the folder is removed whole, read-only and
    // hidden files included, while temp_kbx stays.
    ClearFolder(run, root / "temp_kbx\\0\\");

    EXPECT_FALSE(test::Exists(folder));
    EXPECT_TRUE(test::Exists(root / "temp_kbx"));
    // Links are removed as links: the target file keeps its text and read-only state, and the
    // linked folder keeps its content.
    EXPECT_EQ(test::ReadFile(root / "target.txt"), "target");
    EXPECT_FALSE(test::IsWritable(root / "target.txt"));
    EXPECT_EQ(test::ReadFile(root / "targetdir/inside.txt"), "inside");
}

TEST_F(CleanupTest, ClearFolderWithAnEmptyPathEndsTheRun) {
    test::WriteFile(root / "temp_kbx/file", "x");
    try {
        // An empty path throws ProgramEnd with kExitFailure, marks the run failed and leaves
        // temp_kbx/file in place.
        ClearFolder(run, "");
        ADD_FAILURE() << "the program should end";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitFailure);
    }
    EXPECT_TRUE(run.RunFailed);
    EXPECT_TRUE(test::Exists(root / "temp_kbx/file"));
}

// A module installed in the program's own folder (the old settings' default) never deletes
// the updater's files, whatever spelling or link leads there; each skipped name is logged.
TEST_F(CleanupTest, ObsoleteListNeverDeletesTheUpdatersOwnFiles) {
    // The program file sits in prog, so the module folder is also the updater's folder.
    test::FakeEnvironment env;
    env.programFile = prog + "Vantorell.exe";
    run.sys.env = &env;
    const std::vector<std::string> own = {
        "Vantorell.exe", "_Vantorell.exe",    "Vantorell.ini",     "Vantorell.log",
        "Vantorell.cmd", "Vantorell.exe.sig", "_Vantorell.exe.sig", "Vantorell.lock",
        "Vantorell.journal"};
    // Linux tells letter case apart; the rule does not, as Windows would not.
    for (const auto& name : own) test::WriteFile(prog + name, "own");
    // Differently cased copies are separate files on Linux and are protected too.
    test::WriteFile(prog + "_VANTORELL.EXE", "own");
    test::WriteFile(prog + "vantorell.ini", "own");
    test::WriteFile(prog + "old.dll", "x");
    test::WriteFile(prog + "sub/Vantorell.ini", "a module's own settings");
    // again links back to prog, so again\Vantorell.ini reaches the protected file by another path.
    std::filesystem::create_directory_symlink(prog, prog + "again");
    http.bodies[listUrl] =
        "Vantorell.exe\r\n_VANTORELL.EXE\r\nvantorell.ini\r\nVantorell.log\r\nVantorell.cmd\r\n"
        "Vantorell.exe.sig\r\n_Vantorell.exe.sig\r\nagain\\Vantorell.ini\r\nold.dll\r\n"
        "sub\\Vantorell.ini\r\nVantorell.lock\r\nVantorell.journal\r\n";

    RemoveObsoleteFiles(run);

    for (const auto& name : own) EXPECT_TRUE(test::Exists(prog + name)) << name;
    EXPECT_TRUE(test::Exists(prog + "_VANTORELL.EXE"));
    EXPECT_TRUE(test::Exists(prog + "vantorell.ini"));
    EXPECT_FALSE(test::Exists(prog + "old.dll"));
    // A Vantorell.ini in a subfolder is not the updater's and is deleted like old.dll.
    EXPECT_FALSE(test::Exists(prog + "sub/Vantorell.ini"));
    // One warning per skipped entry, in list order and spelled as in the list.
    EXPECT_EQ(
        run.ErrorLines,
        (std::vector<std::string>{
            "Ostrzeżenie: Plik Vantorell.exe należy do programu Vantorell i został pominięty!",
            "Ostrzeżenie: Plik _VANTORELL.EXE należy do programu Vantorell i został "
            "pominięty!",
            "Ostrzeżenie: Plik vantorell.ini należy do programu Vantorell i został pominięty!",
            "Ostrzeżenie: Plik Vantorell.log należy do programu Vantorell i został pominięty!",
            "Ostrzeżenie: Plik Vantorell.cmd należy do programu Vantorell i został pominięty!",
            "Ostrzeżenie: Plik Vantorell.exe.sig należy do programu Vantorell i został "
            "pominięty!",
            "Ostrzeżenie: Plik _Vantorell.exe.sig należy do programu Vantorell i został "
            "pominięty!",
            "Ostrzeżenie: Plik again\\Vantorell.ini należy do programu Vantorell i został "
            "pominięty!",
            "Ostrzeżenie: Plik Vantorell.lock należy do programu Vantorell i został pominięty!",
            "Ostrzeżenie: Plik Vantorell.journal należy do programu Vantorell i został "
            "pominięty!"}));
}

}  // namespace
}  // namespace vantorell
