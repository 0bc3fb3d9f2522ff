/*
 * Tests how the module catalogue is filled, merged, fetched and chosen from. CatalogueTest writes
 * settings bytes into the rig's in-memory file system, loads and reads them, then fills the
 * catalogue. Merges and fetches therefore start from that state. FetchTest adds an HTTPS server
 * address and scripts replies and failures on the fake HTTP and FTP clients, then checks requests,
 * messages and how the run ends.
 */
#include <gtest/gtest.h>

#include "app/ModuleCatalogue.h"
#include "base/ProgramEnd.h"
#include "settings/SettingsFile.h"
#include "tests/support/RunRig.h"

namespace vantorell {
namespace {

using test::RunRig;

// The first three ';' end the name, the index file and the source directory; the rest of the line,
// further ';' included, is the exe path. A source directory has its backslashes turned into '/'
// and gets one trailing '/' unless it is empty. With fewer fields the last piece always lands in
// the exe path: "m;/i;/s" gives name "m", index "/i" and exe path "/s", and leaves the source
// directory empty.
TEST(ModuleListLine, FieldsAndTheirEdgeCases) {
    struct Case {
        const char* line;
        const char* name;
        const char* indexFile;
        const char* sourceDirectory;
        const char* exePath;
    };
    const Case cases[] = {
        {"Lumidor;/a/index;/a;prog.exe", "Lumidor", "/a/index", "/a/", "prog.exe"},
        {"Lumidor;/a/index;/a;prog.exe;fifth", "Lumidor", "/a/index", "/a/", "prog.exe;fifth"},
        {"m;i;a\\b;x", "m", "i", "a/b/", "x"},
        {"m;i;a/b/;x", "m", "i", "a/b/", "x"},
        {"m;;;", "m", "", "", ""},
        {"", "", "", "", ""},
        // Fewer than three ";": a cut without ";" keeps the text, which ends in ExePath.
        {"prog.exe", "", "", "", "prog.exe"},
        {"m;/i", "m", "", "", "/i"},
        {"m;/i;/s", "m", "/i", "", "/s"},
    };
    for (const Case& c : cases) {
        ModuleListLine m = ParseModuleListLine(c.line);
        EXPECT_EQ(m.name, c.name) << c.line;
        EXPECT_EQ(m.indexFile, c.indexFile) << c.line;
        EXPECT_EQ(m.sourceDirectory, c.sourceDirectory) << c.line;
        EXPECT_EQ(m.exePath, c.exePath) << c.line;
    }
}

class CatalogueTest : public ::testing::Test {
protected:
    RunRig rig;
    // Declared after rig, so rig is built first and the reference binds to a live object.
    RunContext& run = rig.run;

    // The settings are read from the loaded file before the catalogue is filled from that same
    // file.
    void ReadFile(const std::string& bytes) {
        rig.fs.WriteBytes(run.SettingsFileName, bytes);
        IniFile ini = LoadSettingsFile(run.sys, run.SettingsFileName);
        ReadSettings(run.settings, ini, *run.sys.protection);
        FillCatalogueFromSettings(run, ini);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (int i = 0; i < run.Modules.Count(); ++i) out.push_back(run.Modules.NameAt(i));
        return out;
    }
};

// Without IniVer the file is the old layout. The catalogue holds only the main product, named
// Lumidor whatever the [0] section's ID says, and its folder gets backslashes and a closing
// backslash.
TEST_F(CatalogueTest, OldLayoutIsTheMainProductAlone) {
    ReadFile("[Main]\r\nProgramDirectory=D:/Lumidor\r\n[0]\r\nID=Kadry\r\n");
    ASSERT_EQ(Names(), (std::vector<std::string>{"Lumidor"}));
    EXPECT_EQ(run.Modules.At(0).ProgramDirectory, "D:\\Lumidor\\");
    EXPECT_EQ(run.Modules.At(0).ActSuccess, 1);
}

// Section names "[main]" and "[PROXY]" are matched without regard to case, and modules keep file
// order. A missing ID gives an empty name. A missing ProgramDirectory falls back to the default
// folder. An Actualization that is not a number gives 0.
TEST_F(CatalogueTest, PerModuleLayoutTakesEverySectionButMainAndProxy) {
    ReadFile(
        "[main]\r\nIniVer=2\r\n[Modul A]\r\nID=Kadry\r\nProgramDirectory=D:\\Kadry\r\n"
        "Actualization=1\r\n[PROXY]\r\nUseServer=0\r\n[0]\r\nID=Lumidor\r\nActualization=x\r\n"
        "[1]\r\nProgramDirectory=E:\\\r\n");
    ASSERT_EQ(Names(), (std::vector<std::string>{"Kadry", "Lumidor", ""}));
    EXPECT_EQ(run.Modules.At(0).ProgramDirectory, "D:\\Kadry\\");
    EXPECT_EQ(run.Modules.At(0).ActSuccess, 1);
    EXPECT_EQ(run.Modules.At(1).ProgramDirectory, "C:\\Program Files\\Vantorell\\");
    EXPECT_EQ(run.Modules.At(1).ActSuccess, 0);
    EXPECT_EQ(run.Modules.At(2).ProgramDirectory, "E:\\");
}

TEST_F(CatalogueTest, MergeUpdatesKnownModulesAndAppendsNewOnes) {
    ReadFile(
        "[Main]\r\nIniVer=2\r\n[0]\r\nID=Lumidor\r\nProgramDirectory=C:\\Lumidor\r\n"
        "Actualization=1\r\n[1]\r\nID=Kadry\r\nProgramDirectory=D:\\Kadry\r\n");
    // LUMIDOR matches Lumidor without regard to case and the catalogue's spelling is kept; "\\lum"
    // becomes "/lum/". Płace is not in the catalogue, so it is appended and the flag is set.
    MergeModuleList(run, {"LUMIDOR;/lum/index;\\lum;lumidor.exe", "Płace;/pl/index;/pl;pl.exe"});
    EXPECT_TRUE(run.ModulesConfigRequired);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Lumidor", "Kadry", "Płace"}));
    const TProg& lumidor = run.Modules.At(0);
    EXPECT_EQ(lumidor.IndexFile, "/lum/index");
    EXPECT_EQ(lumidor.SourceDirectory, "/lum/");
    EXPECT_EQ(lumidor.ExePath, "lumidor.exe");
    EXPECT_EQ(lumidor.ProgramDirectory, "C:\\Lumidor\\");  // the settings keep the folder
    EXPECT_EQ(lumidor.ActSuccess, 1);
    const TProg& kadry = run.Modules.At(1);  // not on the server: empty server paths
    EXPECT_EQ(kadry.IndexFile + kadry.SourceDirectory + kadry.ExePath, "");
    const TProg& place = run.Modules.At(2);
    EXPECT_EQ(place.ProgramDirectory, "");
    EXPECT_EQ(place.ActSuccess, 0);
    EXPECT_EQ(place.SourceDirectory, "/pl/");
}

// In these cases the flag is set just when the list adds a module the catalogue lacks. In the
// second case the empty line adds a nameless module. Empty settings already give Lumidor, so only
// the three-line list adds modules (Kadry and Płace).
TEST_F(CatalogueTest, WhenTheModuleDialogIsForced) {
    struct Case {
        const char* settings;
        std::vector<std::string> list;
        bool forced;
    };
    const Case cases[] = {
        {"[Main]\r\nIniVer=2\r\n[0]\r\nID=lumidor\r\n", {"LUMIDOR;/i;/s;x.exe"}, false},
        {"[Main]\r\nIniVer=2\r\n[0]\r\nID=Lumidor\r\n",
         {"Lumidor;/i;/s;x.exe", "", "Lumidor;/i"},
         true},  // the empty line is a module without a name
        {"", {"Lumidor;/l;/l;l.exe", "Kadry;/k;/k;k.exe", "Płace;/p;/p;p.exe"}, true},
        {"", {"Lumidor;/l;/l;l.exe"}, false},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so no flag or module carries over.
        RunRig r;
        r.fs.WriteBytes(r.run.SettingsFileName, c.settings);
        IniFile ini = LoadSettingsFile(r.run.sys, r.run.SettingsFileName);
        ReadSettings(r.run.settings, ini, *r.run.sys.protection);
        FillCatalogueFromSettings(r.run, ini);
        MergeModuleList(r.run, c.list);
        EXPECT_EQ(r.run.ModulesConfigRequired, c.forced) << c.settings << c.list.size();
    }
}

// Over HTTP, each of these is refused: an '@', a leading "//" or "\\\\", a scheme, a leading ':'
// or '.', or a tab. A colon inside a path passes. Over FTP a relative path passes, but "file:" or
// an '@' is refused.
TEST_F(CatalogueTest, PathsThatNameAnotherHostRefuseTheWholeList) {
    struct Case {
        const char* protocol;
        std::string line;
        bool refused;
    };
    const Case cases[] = {
        {"HTTP", "Lumidor;/lumidor/index.kbx;/lumidor;Lumidor.exe", false},
        {"HTTP", "Lumidor;;;", false},
        {"HTTP", "Lumidor;@127.0.0.2:8080/lumidor/index.kbx;/lumidor;x.exe", true},
        {"HTTP", "Lumidor;/lumidor/index.kbx;/x@evil/;x.exe", true},
        {"HTTP", "Lumidor;//evil.example/index.kbx;/lumidor;x.exe", true},
        {"HTTP", "Lumidor;/lumidor/index.kbx;\\\\evil\\lumidor;x.exe", true},
        {"HTTP", "Lumidor;https://evil.example/index.kbx;/lumidor;x.exe", true},
        {"HTTP", "Lumidor;:8080/lumidor/index.kbx;/lumidor;x.exe", true},
        {"HTTP", "Lumidor;.evil.example/lumidor/index.kbx;/lumidor;x.exe", true},
        {"HTTP", "Lumidor;/lumidor/index.kbx\tHost: evil;/lumidor;x.exe", true},
        {"HTTP", "Lumidor;/a:b/index.kbx;/lumidor;x.exe", false},
        {"FTP", "Lumidor;lumidor/index.kbx;lumidor;Lumidor.exe", false},
        {"FTP", "Lumidor;file:/etc/passwd;lumidor;x.exe", true},
        {"FTP", "Lumidor;lumidor/index.kbx;user@evil/lumidor;x.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunRig r;
        r.run.settings.UpdateProtocol = c.protocol;
        // The valid Kadry line comes first, so an empty catalogue after a refusal shows that none
        // of the list is taken, not even lines before the bad one.
        const std::vector<std::string> list{"Kadry;/k/index;/k;k.exe", c.line};
        if (c.refused) {
            EXPECT_THROW(MergeModuleList(r.run, list), std::runtime_error);
            EXPECT_EQ(r.run.Modules.Count(), 0);  // nothing of the list is taken
        } else {
            MergeModuleList(r.run, list);
            EXPECT_EQ(r.run.Modules.Count(), 2);
        }
    }
}

// Empty settings give Lumidor alone, so 200 listed modules make 201. Selecting index 200 and
// saving it as section "200" shows there is no limit at 128.
TEST_F(CatalogueTest, MoreThan128ModulesAreAllKept) {
    ReadFile("");
    std::vector<std::string> list;
    for (int i = 0; i < 200; ++i) list.push_back("M" + std::to_string(i) + ";/i;/s;x.exe");
    MergeModuleList(run, list);
    ASSERT_EQ(run.Modules.Count(), 201);
    run.SelectModule(200);
    EXPECT_EQ(run.ModuleIndex, 200);
    EXPECT_EQ(run.Modules.NameAt(200), "M199");
    SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName);
    EXPECT_EQ(IniFile::Load(rig.fs, run.SettingsFileName, rig.codePage).Value("200", "ID"), "M199");
}

class FetchTest : public CatalogueTest {
protected:
    void SetUp() override {
        ReadFile("[Main]\r\nIniVer=2\r\n[0]\r\nID=Lumidor\r\nActualization=1\r\n");
        run.UrlScheme = "https://";
        run.ServerAddress = "host:8443";
    }
    const std::string address = "https://host:8443/Vantorell/ModulesList.txt";
};

// The first reply is dropped and only the second is used, with its UTF-8 byte order mark stripped.
// The catalogue ends as the list's two modules, after one event round and one disconnect.
TEST_F(FetchTest, HttpAsksTwiceAndUsesTheSecondReply) {
    rig.http.Reply(address, "Stary;/x;/x;x.exe\r\n");
    rig.http.Reply(address, "\xEF\xBB\xBFLumidor;/l/index;/l;l.exe\r\nKadry;/k/index;/k;k.exe\r\n");
    FetchModuleList(run);
    EXPECT_EQ(rig.http.Requests(), (std::vector<std::string>{address, address}));
    EXPECT_EQ(rig.http.FreshRequests(), rig.http.Requests());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Lumidor", "Kadry"}));
    EXPECT_EQ(run.Modules.At(0).IndexFile, "/l/index");
    EXPECT_EQ(rig.view.eventsProcessed, 1);
    EXPECT_EQ(rig.http.Disconnects(), 1);
    EXPECT_TRUE(rig.view.messages.empty());
}

// An empty second reply shows an error box with OK and ends the run, although the first reply was
// not empty.
TEST_F(FetchTest, EmptyHttpReplyEndsTheProgram) {
    rig.http.Reply(address, "Lumidor;/l;/l;l.exe");
    rig.http.Reply(address, "");
    try {
        FetchModuleList(run);
        FAIL() << "the program goes on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitFailure);
    }
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "Błąd pobierania informacji o modułach!");
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(rig.view.messages[0].buttons, MsgButtons::Ok);
}

// A transfer error leaves the catalogue empty and lets start-up go on. A box appears only in debug
// mode, numbered 3 for this HTTP error and 4 for this FTP socket error.
TEST_F(FetchTest, TransferErrorsAreShownInDebugModeAndStartUpGoesOn) {
    for (bool debug : {false, true}) {
        RunRig r;
        r.run.UrlScheme = "https://";
        r.run.ServerAddress = "host:8443";
        r.run.DebugMode = debug;
        r.http.Reply(address, "x");
        r.http.Fail(address, TransferErrorClass::Other, "HTTP 404");
        EXPECT_NO_THROW(FetchModuleList(r.run));
        EXPECT_EQ(r.run.Modules.Count(), 0);
        EXPECT_EQ(r.view.MessageTexts(),
                  debug ? std::vector<std::string>{"Błąd 3: HTTP 404\r\n" + address}
                        : std::vector<std::string>{});

        // The same rig, switched to FTP, whose list file is ModulesList.kbm. Clearing the HTTP
        // messages leaves only the FTP outcome to check.
        r.run.settings.UpdateProtocol = "FTP";
        r.ftp.Fail("Vantorell/ModulesList.kbm", TransferErrorClass::SocketHandle, "socket error");
        r.view.messages.clear();
        EXPECT_NO_THROW(FetchModuleList(r.run));
        EXPECT_EQ(r.view.MessageTexts(), debug ? std::vector<std::string>{"Błąd 4: socket error"}
                                               : std::vector<std::string>{});
        for (const auto& m : r.view.messages) EXPECT_EQ(m.icon, MsgIcon::Error);
    }
}

// Any other exception from the HTTP client ends the run. With InteractiveMode off, the error is
// recorded in ErrorLines with the "Błąd: " prefix.
TEST_F(FetchTest, OtherFailuresEndTheProgram) {
    struct BrokenHttp : test::ScriptedHttpClient {
        std::string GetText(const std::string&, std::size_t, const HttpRequestOptions&) override {
            throw std::runtime_error("broken");
        }
    } broken;
    run.http = &broken;
    run.InteractiveMode = false;
    try {
        FetchModuleList(run);
        FAIL() << "the program goes on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitFailure);
    }
    EXPECT_EQ(run.ErrorLines,
              (std::vector<std::string>{"Błąd: Błąd pobierania informacji o modułach!"}));
}

// FTP bytes without a byte order mark are decoded through the ANSI code page; a UTF-8 or UTF-16LE
// mark selects that encoding. Each fetch connects once and sends no HTTP request.
TEST_F(FetchTest, FtpListIsDecodedByItsByteOrderMarkOrAsAnsi) {
    run.settings.UpdateProtocol = "FTP";
    struct Case {
        std::string bytes;
        const char* secondName;
    };
    // The UTF-16LE bytes hold zeros, so the string is built with its length of 18.
    const Case cases[] = {
        {"Lumidor;l/index;l;l.exe\r\nP\xB3"
         "ace;p/index;p;p.exe\r\n",
         "Płace"},
        {"\xEF\xBB\xBFLumidor;l/index;l;l.exe\r\nŻagiel;z;z;z.exe\r\n", "Żagiel"},
        {std::string("\xFF\xFEL\0;\0x\0\r\0\n\0\x41\x01;\0y\0", 18), "Ł"},
    };
    for (const Case& c : cases) {
        RunRig r;
        r.run.settings.UpdateProtocol = "FTP";
        r.ftp.Reply("Vantorell/ModulesList.kbm", c.bytes);
        FetchModuleList(r.run);
        ASSERT_EQ(r.run.Modules.Count(), 2);
        EXPECT_EQ(r.run.Modules.NameAt(1), c.secondName);
        EXPECT_EQ(r.ftp.ConnectCalls(), 1);
        EXPECT_TRUE(r.ftp.Connected());  // the connection stays open
        EXPECT_TRUE(r.http.Requests().empty());
    }
    // The client is already connected, so the fetch uses it and the connect count stays 1.
    rig.ftp.Connect();  // an open connection is used as it is
    rig.ftp.Reply("Vantorell/ModulesList.kbm", "Lumidor;l/index;l;l.exe\r\n");
    FetchModuleList(run);
    EXPECT_EQ(rig.ftp.ConnectCalls(), 1);
    EXPECT_EQ(run.Modules.At(0).IndexFile, "l/index");
}

// With an empty catalogue SelectFirstModule shows the error text and ends the run with
// kExitFailure.
TEST_F(FetchTest, FirstModuleBecomesCurrentOrTheProgramEnds) {
    SelectFirstModule(run);
    EXPECT_EQ(run.CurrentModule, &run.Modules.At(0));
    EXPECT_EQ(run.ModuleIndex, 0);

    RunRig empty;
    try {
        SelectFirstModule(empty.run);
        FAIL() << "the program goes on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitFailure);
    }
    EXPECT_EQ(empty.view.MessageTexts(),
              (std::vector<std::string>{"Błąd pobierania informacji o modułach!"}));
}

}  // namespace
}  // namespace vantorell
