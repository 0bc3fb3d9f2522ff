/*
 * Tests the download of a single file from a module's index, using the fake engine, servers, file
 * system and view that EngineRun provides. Each test fills the module's FilesList with TDane
 * entries (name, date, size, packed flag, 0) and scripts what the HTTP or FTP fake answers. It
 * then calls DownloadFile(run, index) once and checks the requests made, the files left in the
 * module's temporary folder, the ProgressBytes count, the abort and error flags, the message boxes
 * and the ErrorLines. The first two tests cover the name conversions the download uses to build
 * server paths.
 */
#include <gtest/gtest.h>

#include "base/ProgramEnd.h"
#include "engine/Download.h"
#include "tests/support/EngineFakes.h"

namespace vantorell {
namespace {

using test::EngineRun;
using test::kAnyRequest;

// The table shows which characters are replaced. Spaces and parentheses become underscores, and
// the sixteen listed Polish letters lose their marks. "ę" and "Ę" in the third case pass through
// unchanged. Both kinds of separator are kept, and an empty name stays empty.
TEST(RemoteFileName, ReplacesBlanksBracketsAndSixteenPolishLetters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Pomoc\\Instrukcja obsługi (pełna).pdf", "Pomoc\\Instrukcja_obslugi__pelna_.pdf"},
        {"ĄĆŁŃÓŚŹŻ ąćłńóśźż", "ACLNOSZZ_aclnoszz"},
        {"Księga Ęy.txt", "Księga_Ęy.txt"},
        {"a/b\\c(1).txt", "a/b\\c_1_.txt"},
        {"plain.exe", "plain.exe"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RemoteFileName(in), out) << in;
}

// Slashes and the unreserved characters (letters, digits, "-", "_", ".", "~") are kept. Every
// other byte is percent-encoded from its UTF-8 bytes, so "ę" becomes %C4%99. A literal "%" becomes
// %25, so it cannot be read back as an escape.
TEST(EncodeUrlPath, KeepsSlashesAndUnreservedCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"/lumidor/files/A-z_0.9~/x.zip", "/lumidor/files/A-z_0.9~/x.zip"},
        {"/Księga.txt", "/Ksi%C4%99ga.txt"},
        {"/50% #1?&=+.txt", "/50%25%20%231%3F%26%3D%2B.txt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(EncodeUrlPath(in), out) << in;
}

class DownloadTest : public ::testing::Test {
protected:
    EngineRun e;
    // Appends a file with a fixed date and the given size and packed flag. It then sets
    // FilesNumber to the list's new size so the count stays in step with the list. The returned
    // reference is only good until the next push_back, which may reallocate the vector.
    TDane& Element(const std::string& nazwa, std::int64_t rozmiar = 1000, std::uint8_t gzip = 0) {
        e.module().FilesList.push_back(
            TDane{nazwa, *ParseDateTime("2024-12-19 10:15"), rozmiar, gzip, 0});
        e.module().FilesNumber = static_cast<int>(e.module().FilesList.size());
        return e.module().FilesList.back();
    }
    // Joins by plain concatenation with no separator added, so the name must fit ModuleTempDir's
    // own ending.
    std::string Temp(const std::string& name) { return e.run.ModuleTempDir + name; }
};

// One index name with its packed flag, and the HTTP URL, FTP path and stored name the download
// must produce for it.
struct NameCase {
    const char* nazwa;
    std::uint8_t gzip;
    const char* httpUrl;
    const char* ftpPath;
    const char* stored;  // below the module's temporary folder
    const char* folder;  // the file's folders: made below the temporary folder for a packed
                         // file, never in the module's folder; empty: none
};

// clang-format off
const NameCase kNames[] = {
    {"Pomoc\\Instrukcja obsługi (pełna).pdf", 0,
     "http://update.test/lumidor/files/Pomoc/Instrukcja_obslugi__pelna_.pdf",
     "/lumidor/files/Pomoc/Instrukcja_obslugi__pelna_.pdf", "0;Instrukcja obsługi (pełna).pdf", "Pomoc"},
    {"Księga.txt", 0, "http://update.test/lumidor/files/Ksi%C4%99ga.txt", "/lumidor/files/Księga.txt",
     "0;Księga.txt", ""},
    {"bin\\x.dll", 1, "http://update.test/lumidor/files/bin/x.dll.zip", "/lumidor/files/bin/x.dll.zip",
     "bin/x.dll.zip", "bin"},
    {"a b\\c\\50% #1.txt", 0, "http://update.test/lumidor/files/a_b/c/50%25_%231.txt",
     "/lumidor/files/a_b/c/50%_#1.txt", "0;50% #1.txt", "a b/c"},
};
// clang-format on

TEST_F(DownloadTest, FetchesTheServerNameAndStoresTheIndexName) {
    // Every name runs over both protocols, each in a fresh EngineRun, so one case's requests,
    // files and folders never reach the next.
    for (const char* protocol : {"HTTP", "FTP"}) {
        for (const auto& c : kNames) {
            SCOPED_TRACE(std::string(protocol) + " " + c.nazwa);
            EngineRun r;
            r.run.settings.UpdateProtocol = protocol;
            // The size 19 is the length of "content of the file", so the body matches the index
            // exactly.
            r.module().FilesList = {TDane{c.nazwa, 1, 19, c.gzip, 0}};
            r.run.ProgressBytes = 100;
            const std::size_t foldersBefore = r.fs.dirs.size();
            r.http.Reply(c.httpUrl, "content of the file");
            r.ftp.Reply(c.ftpPath, "content of the file");

            DownloadFile(r.run, 0);

            if (std::string(protocol) == "HTTP")
                EXPECT_EQ(r.http.Requests(), std::vector<std::string>{c.httpUrl});
            else
                EXPECT_EQ(r.ftp.Requests(), std::vector<std::string>{c.ftpPath});
            // The temporary folder holds exactly one file. A plain file is stored as its list
            // index, ";" and its base name ("0;Księga.txt"). A packed one keeps its folder path
            // plus ".zip".
            EXPECT_EQ(r.fs.FilesUnder(r.run.ModuleTempDir), std::vector<std::string>{c.stored});
            EXPECT_EQ(r.fs.Content(r.run.ModuleTempDir + c.stored), "content of the file");
            // DownloadedFile gives the name without ".zip", so the packed case appends it here.
            EXPECT_EQ(r.fs.Content(DownloadedFile(r.run, 0) + (c.gzip ? ".zip" : "")),
                      "content of the file");
            // Progress grows by the listed size: 100 + 19 = 119.
            EXPECT_EQ(r.run.ProgressBytes, 119);
            EXPECT_FALSE(r.run.UpdateAborted);
            EXPECT_TRUE(r.view.messages.empty());
            // The module's folder gets nothing before the installation, so that a run that
            // stops leaves nothing there; a plain file makes no folder at all.
            if (*c.folder) {
                EXPECT_FALSE(r.fs.DirectoryExists(r.module().ProgramDirectory + c.folder));
                EXPECT_EQ(r.fs.DirectoryExists(r.run.ModuleTempDir + c.folder), c.gzip == 1);
            }
            if (c.gzip == 0) {
                EXPECT_EQ(r.fs.dirs.size(), foldersBefore);
            }
            EXPECT_TRUE(r.fs.FilesUnder(r.module().ProgramDirectory).empty());
        }
    }
}

// The backslashes of SourceDirectory become slashes in the FTP paths. Both downloads share one
// connect and one login, and the connection is still open afterwards.
TEST_F(DownloadTest, FtpConnectsOnceAndKeepsTheConnection) {
    e.run.settings.UpdateProtocol = "FTP";
    e.module().SourceDirectory = "lumidor\\files\\";
    Element("a.txt", 1);
    Element("b.txt", 1);
    e.ftp.Reply("lumidor/files/a.txt", "a");
    e.ftp.Reply("lumidor/files/b.txt", "b");
    DownloadFile(e.run, 0);
    DownloadFile(e.run, 1);
    EXPECT_EQ(e.ftp.ConnectCalls(), 1);
    EXPECT_EQ(e.ftp.Logins(), 1);
    EXPECT_TRUE(e.ftp.Connected());
    EXPECT_EQ(e.ftp.Requests(),
              (std::vector<std::string>{"lumidor/files/a.txt", "lumidor/files/b.txt"}));
    // The second file carries its own index, 1, as its prefix.
    EXPECT_EQ(e.fs.Content(Temp("1;b.txt")), "b");
}

// One failure scenario. It lists the expected boxes in order, the error lines, and whether the run
// aborts or ends with errors. It also says whether the file's Date is replaced by FailureMarker
// and how much ProgressBytes grows.
struct FailureCase {
    const char* what;
    TransferErrorClass errorClass;
    bool debug;
    bool interactive;
    MsgResult answer;
    const char* protocol;
    const char* nazwa;
    bool packed;
    std::vector<test::FakeView::Message> boxes;
    std::vector<std::string> errorLines;
    bool aborted;
    bool withErrors;
    bool marked;
    std::int64_t progress;  // growth of ProgressBytes
};

using M = test::FakeView::Message;
constexpr auto kBind = TransferErrorClass::CouldNotBind;
constexpr auto kSocket = TransferErrorClass::SocketHandle;
constexpr auto kOther = TransferErrorClass::Other;
// Ends every Yes/No box: the question whether to stop the installation.
const std::string kQuestionEnd = "\r\nCzy chcesz przerwać instalację?";

// The table works as follows. A CouldNotBind failure in interactive mode asks Yes/No; Yes aborts,
// while No or a closed box marks the file, counts its size and sets FinishedWithErrors.
// Unattended, a plain .dll or .exe in any letter case aborts, but only when the extension ends the
// whole name. Other files log a warning and go on. SocketHandle in debug mode only shows its box
// and counts the size; otherwise it aborts with a connection message. Other aborts silently. Debug
// mode puts an Ok box before the others.
TEST_F(DownloadTest, FailuresByClassModeAndFile) {
    // clang-format off
    const FailureCase cases[] = {
        {"bind, interactive, Yes", kBind, false, true, MsgResult::Yes, "HTTP", "bin\\x.dll", false,
         {M{"Błąd HTTP lost na pliku bin\\x.dll!" + kQuestionEnd, MsgIcon::Error, MsgButtons::YesNo}},
         {}, true, false, false, 0},
        {"bind, interactive, debug, No", kBind, true, true, MsgResult::No, "HTTP", "bin\\x.dll", false,
         {M{"Błąd 6: lost", MsgIcon::Error, MsgButtons::Ok},
          M{"Błąd HTTP lost na pliku bin\\x.dll!" + kQuestionEnd, MsgIcon::Error, MsgButtons::YesNo}},
         {"Błąd HTTP lost na pliku bin\\x.dll!"}, false, true, true, 1000},
        {"bind, interactive, packed, debug, No", kBind, true, true, MsgResult::No, "FTP", "bin\\x.dll", true,
         {M{"Błąd 8: lost", MsgIcon::Error, MsgButtons::Ok},
          M{"Błąd lost na pliku bin\\x.dll!" + kQuestionEnd, MsgIcon::Error, MsgButtons::YesNo}},
         {}, false, true, true, 1000},
        {"bind, interactive, packed, box closed", kBind, false, true, MsgResult::Cancel, "HTTP", "a.txt", true,
         {M{"Błąd lost na pliku a.txt!" + kQuestionEnd, MsgIcon::Error, MsgButtons::YesNo}},
         {}, false, true, true, 1000},
        {"bind, interactive, packed, Yes", kBind, false, true, MsgResult::Yes, "HTTP", "a.txt", true,
         {M{"Błąd lost na pliku a.txt!" + kQuestionEnd, MsgIcon::Error, MsgButtons::YesNo}},
         {}, true, false, false, 0},
        {"bind, unattended, .DlL", kBind, false, false, MsgResult::No, "HTTP", "bin\\x.DlL", false,
         {}, {"Błąd HTTP lost na pliku bin\\x.DlL!"}, true, true, true, 0},
        {"bind, unattended, packed .exe, debug", kBind, true, false, MsgResult::No, "FTP", "Lumidor.exe", true,
         {M{"Błąd 8: lost", MsgIcon::Error, MsgButtons::Ok}},
         {"Błąd FTP lost na pliku Lumidor.exe.zip!"}, true, true, true, 0},
        {"bind, unattended, help file", kBind, false, false, MsgResult::No, "HTTP", "Pomoc\\help.chm", false,
         {}, {"Ostrzeżenie HTTP lost na pliku Pomoc\\help.chm!"}, false, false, true, 0},
        {"bind, unattended, packed help file, debug", kBind, true, false, MsgResult::No, "HTTP", "a.txt", true,
         {M{"Błąd 8: lost", MsgIcon::Error, MsgButtons::Ok}},
         {"Ostrzeżenie HTTP lost na pliku a.txt.zip!"}, false, false, true, 0},
        {"bind, unattended, .dll only in a folder name", kBind, false, false, MsgResult::No, "HTTP",
         "x.dll\\readme", false, {}, {"Ostrzeżenie HTTP lost na pliku x.dll\\readme!"}, false, false, true, 0},
        {"socket, debug", kSocket, true, true, MsgResult::No, "HTTP", "bin\\x.dll", false,
         {M{"Błąd 5: lost", MsgIcon::Error, MsgButtons::Ok}}, {}, false, false, false, 1000},
        {"socket, debug, packed, unattended", kSocket, true, false, MsgResult::No, "HTTP", "bin\\x.dll", true,
         {M{"Błąd 7: lost", MsgIcon::Error, MsgButtons::Ok}}, {}, false, false, false, 1000},
        {"socket, interactive", kSocket, false, true, MsgResult::No, "HTTP", "a.txt", false,
         {M{"Błąd: Błąd połączenia z serwerem!", MsgIcon::Warning, MsgButtons::Ok}}, {}, true, false, false, 0},
        {"socket, interactive, packed", kSocket, false, true, MsgResult::No, "HTTP", "a.txt", true,
         {M{"Błąd: Błąd połączenia z serwerem!", MsgIcon::Warning, MsgButtons::Ok}}, {}, true, false, false, 0},
        {"socket, unattended", kSocket, false, false, MsgResult::No, "FTP", "a.txt", false,
         {}, {"Błąd: Błąd połączenia z serwerem!"}, true, false, false, 0},
        {"socket, unattended, packed", kSocket, false, false, MsgResult::No, "FTP", "a.txt", true,
         {}, {}, true, false, false, 0},
        {"other, debug, interactive", kOther, true, true, MsgResult::No, "HTTP", "bin\\x.dll", false,
         {}, {}, true, false, false, 0},
        {"other, unattended, packed", kOther, false, false, MsgResult::No, "FTP", "a.txt", true,
         {}, {}, true, false, false, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRun r;
        r.run.settings.UpdateProtocol = c.protocol;
        r.run.DebugMode = c.debug;
        r.run.InteractiveMode = c.interactive;
        r.run.ProgressBytes = 5000;
        // A single scripted answer. Cases that show no Yes/No box leave it unused.
        r.view.answers.push_back(c.answer);
        const DateTime date = *ParseDateTime("2024-12-19 10:15");
        r.module().FilesList = {
            TDane{c.nazwa, date, 1000, static_cast<std::uint8_t>(c.packed ? 1 : 0), 0}};
        // Part of the body arrives before the failure.
        r.http.Fail(kAnyRequest, c.errorClass, "lost", "first half of the file");
        r.ftp.Fail(kAnyRequest, c.errorClass, "lost", "first half of the file");

        DownloadFile(r.run, 0);

        ASSERT_EQ(r.view.messages.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(r.view.messages[i].text, c.boxes[i].text);
            EXPECT_EQ(r.view.messages[i].icon, c.boxes[i].icon);
            EXPECT_EQ(r.view.messages[i].buttons, c.boxes[i].buttons);
        }
        EXPECT_EQ(r.run.ErrorLines, c.errorLines);
        EXPECT_EQ(r.run.UpdateAborted, c.aborted);
        EXPECT_EQ(r.run.FinishedWithErrors, c.withErrors);
        // A marked file has its Date replaced by FailureMarker, and the rest of the run can tell
        // the file failed from that field.
        EXPECT_EQ(r.module().FilesList[0].Date, c.marked ? FailureMarker() : date);
        EXPECT_EQ(r.run.ProgressBytes, 5000 + c.progress);
        EXPECT_TRUE(r.fs.FilesUnder(r.run.ModuleTempDir).empty());
        EXPECT_TRUE(r.fs.FilesUnder(r.module().ProgramDirectory).empty());
    }
}

// A file an earlier run left under the download's name gives way to the new download.
TEST_F(DownloadTest, AFileLeftUnderTheDownloadsNameIsReplaced) {
    EngineRun r;
    r.module().FilesList = {TDane{"bin\\x.dll", 1, 11, 0, 0}};
    // The stale file sits exactly where the download will put its result.
    r.fs.AddFile(DownloadedFile(r.run, 0), "stale bytes of an earlier run");
    r.http.Reply(kAnyRequest, "new content");

    DownloadFile(r.run, 0);

    EXPECT_FALSE(r.run.UpdateAborted);
    // Only the new file remains, and it holds the new bytes rather than the stale ones.
    EXPECT_EQ(r.fs.FilesUnder(r.run.ModuleTempDir), std::vector<std::string>{"0;x.dll"});
    EXPECT_EQ(r.fs.Content(DownloadedFile(r.run, 0)), "new content");
}

// Three faults while writing the temporary file: too little space, a part file that cannot be
// created, and a final rename that fails. Each one aborts the run with no message, even in debug
// mode.
TEST_F(DownloadTest, TemporaryFileFailuresStopTheUpdateSilentlyAndLeaveNoFile) {
    enum class Fault { DiskFull, CannotCreate, CannotRename };
    for (Fault fault : {Fault::DiskFull, Fault::CannotCreate, Fault::CannotRename}) {
        SCOPED_TRACE(static_cast<int>(fault));
        EngineRun r;
        r.run.DebugMode = true;
        r.module().FilesList = {TDane{"bin\\x.dll", 1, 4096, 0, 0}};
        r.http.Reply(kAnyRequest, std::string(4096, 'x'));
        // 100 bytes of space cannot hold the 4096-byte body.
        if (fault == Fault::DiskFull) r.fs.diskSpace = 100;
        if (fault == Fault::CannotRename) r.fs.failReplace = true;
        if (fault == Fault::CannotCreate) {
            // Nothing in the module's temporary folder can be created.
            r.fs.unwritable.insert(
                test::MemoryFileSystem::Norm(r.run.ModuleTempDir + "0;x.dll;part"));
        }

        DownloadFile(r.run, 0);
        EXPECT_TRUE(r.run.UpdateAborted);
        EXPECT_FALSE(r.run.FinishedWithErrors);
        EXPECT_TRUE(r.view.messages.empty());
        EXPECT_TRUE(r.run.ErrorLines.empty());
        // ProgressBytes is never set in this run, so 0 shows the failed file added nothing.
        EXPECT_EQ(r.run.ProgressBytes, 0);
        EXPECT_TRUE(r.fs.FilesUnder(r.run.ModuleTempDir).empty());
    }
}

// A body cut off without notice, an error page in place of the file or a body that goes on past
// the file: whatever the transfer itself says, the file is not the one the index promised.
TEST_F(DownloadTest, ABodyOfAnotherSizeThanTheIndexGivesIsAFailedDownload) {
    // A body whose length differs from rozmiar is a failed download.
    struct Case {
        const char* what;
        std::int64_t rozmiar;
        std::uint8_t gzip;
        std::string body;
        bool fails;
    };
    // The body must be exactly rozmiar bytes long. For a packed file rozmiar is the packed size,
    // so 300 bytes pass. A listed size of -1 fails even with an empty body, while 0 with an empty
    // body passes.
    const Case cases[] = {
        {"shorter", 5000, 0, std::string(3000, 'x'), true},
        {"longer", 5000, 0, std::string(5001, 'x'), true},
        {"an error page", 5000, 0, "<html>Błąd 500</html>", true},
        {"packed, shorter than its packed size", 300, 1, std::string(200, 'z'), true},
        {"a size no file has", -1, 0, "", true},
        {"empty and listed empty", 0, 0, "", false},
        {"exactly the packed size", 300, 1, std::string(300, 'z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* protocol : {"HTTP", "FTP"}) {
            SCOPED_TRACE(protocol);
            EngineRun r;
            r.run.settings.UpdateProtocol = protocol;
            r.run.DebugMode = true;
            r.module().FilesList = {TDane{"bin\\x.dll", 1, c.rozmiar, c.gzip, 0}};
            r.http.Reply(kAnyRequest, c.body);
            r.ftp.Reply(kAnyRequest, c.body);

            DownloadFile(r.run, 0);
            EXPECT_EQ(r.run.UpdateAborted, c.fails);
            EXPECT_TRUE(r.view.messages.empty());
            EXPECT_TRUE(r.run.ErrorLines.empty());
            // A size mismatch aborts the run but never marks the file: Date keeps its value of 1.
            EXPECT_EQ(r.module().FilesList[0].Date, 1);
            if (c.fails) {
                EXPECT_EQ(r.run.ProgressBytes, 0);
                EXPECT_TRUE(r.fs.FilesUnder(r.run.ModuleTempDir).empty());
            } else {
                EXPECT_EQ(
                    r.fs.Content(r.run.ModuleTempDir + (c.gzip ? "bin\\x.dll.zip" : "0;x.dll")),
                    c.body);
            }
        }
    }
}

// A view whose event processing ends the program, as closing the main window in the middle of a
// transfer does.
class ClosingView : public test::FakeView {
public:
    // Throwing from ProcessEvents ends the program in the middle of the transfer. ProgramEnd must
    // pass out of DownloadFile, and the partial file must be removed on the way out.
    void ProcessEvents() override { throw ProgramEnd(kExitOk, "closed"); }
};

TEST_F(DownloadTest, ProgramEndDuringADownloadLeavesNoPartialFile) {
    ClosingView view;
    e.run.view = &view;
    Element("a.txt");
    e.http.Reply(kAnyRequest, "whole body");
    EXPECT_THROW(DownloadFile(e.run, 0), ProgramEnd);
    EXPECT_TRUE(e.fs.FilesUnder(e.run.ModuleTempDir).empty());
}

// The packed "sub\a.dll" needs a folder "sub" below the temporary folder. An unattended run that
// cannot make it aborts with an error line and never sends the request.
TEST_F(DownloadTest, AFolderThatCannotBeMadeStopsBeforeTheTransfer) {
    e.run.InteractiveMode = false;
    Element("sub\\a.dll", 1000, 1);
    // A file placed under the folder's name blocks its creation.
    e.fs.files[test::MemoryFileSystem::Norm(e.run.ModuleTempDir + "sub")] = {};  // in the way
    DownloadFile(e.run, 0);
    EXPECT_TRUE(e.run.UpdateAborted);
    // The folder is named in the file system's own form.
    EXPECT_EQ(e.run.ErrorLines,
              std::vector<std::string>{"Błąd: Błąd tworzenia katalogu T:/temp_kbx/0/sub!"});
    EXPECT_TRUE(e.http.Requests().empty());
}

}  // namespace
}  // namespace vantorell
