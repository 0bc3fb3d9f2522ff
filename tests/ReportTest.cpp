// The log, the report file, "LastUpdate" and the delivery, with a fixed clock and real files in a
// temporary folder.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "platform/posix/PosixPlatform.h"
#include "report/Report.h"
#include "report/ReportText.h"
#include "report/StatusTexts.h"
#include "run/RunContext.h"
#include "tests/support/DiskRig.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ProductSample.h"
#include "tests/support/ScriptedTransfer.h"
#include "tests/support/TestServers.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using platform::LocalTime;
using platform::RegistryRoot;

// ---- helpers ---------------------------------------------------------------------------------

const char kWindowsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The registry key holding the product's values, where LastUpdate is read from.
const char kProductKey[] = "SOFTWARE\\ORVANTA\\PXN";
// The report name WriteReport builds from the fixture's user ID and fixed clock: user ID, date and
// time joined with dashes and underscores.
const char kReportName[] = "1234-56_05-03-2024_14-07-09.txt";

std::string ReadAll(const fs::path& p) {
    // Binary, so line ends and code page bytes are compared exactly as written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    // Each line ends in \r\n, the last included; an empty list gives an empty text.
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// The query of a URL as name/value pairs, in order, decoded.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> out;
    // Without a '?', find gives npos, which plus one is 0, so the whole URL is taken as the query.
    std::string query = url.substr(url.find('?') + 1);
    std::size_t start = 0;
    // The <= lets a trailing '&' produce one more pair, with an empty name and an empty value.
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        std::string part = query.substr(start, amp == std::string::npos ? amp : amp - start);
        // Without '=', eq is npos and eq + 1 is 0, so the name and the value are both the whole
        // part.
        std::size_t eq = part.find('=');
        out.emplace_back(test::product::PercentDecoded(part.substr(0, eq)),
                         test::product::PercentDecoded(part.substr(eq + 1)));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

// The program in home/prog/, the temporary folder home/temp/, the registry store home/registry.ini;
// the scripted report endpoint takes every report.
class ReportTest : public ::testing::Test, public test::DiskRig {
protected:
    // Runs after construction, so home is already set; the registry file starts with both keys and
    // every HTTP request is answered OK.
    void SetUp() override {
        fs::create_directories(home / "prog");
        fs::create_directories(home / "temp");
        env.programFile = ProgramFile();
        WriteRegistry(true, true);
        run.build.server1Http = "aktualizacje.example";
        run.UrlScheme = "https://";
        run.ProgramVersion = "1.90";
        run.UserID = "1234-56";
        run.InteractiveMode = false;
        run.TempDir = FolderPath((home / "temp").string());
        http.Reply(test::kAnyRequest, "OK");
    }
    void TearDown() override {
        std::error_code ec;
        // A test may leave the log read-only; owner permissions are added back, and the error_code
        // form keeps a missing log from throwing.
        fs::permissions(home / "prog" / "Vantorell.log", fs::perms::owner_all,
                        fs::perm_options::add, ec);
    }

    // A module with the given state; updated modules get version 5.1 -> 5.2.
    TProg& AddModule(const std::string& name, std::int8_t act) {
        auto prog = std::make_unique<TProg>();
        prog->NazwaProgramu = name;
        prog->WersjaProgramu = "5.2";
        prog->OldVer = "5.1";
        // A backslash path built from the lowercased name; CommonRows shows it through
        // disk.NativePath.
        prog->ProgramDirectory = "\\opt\\" + LowerCase(name) + "\\";
        prog->ActSuccess = act;
        // Returns the module as stored in run.Modules, so edits made through it reach the report.
        return run.Modules.Add(name, std::move(prog));
    }
    static void SetFiles(TProg& m, const std::vector<std::string>& names, std::int64_t size) {
        m.FilesList.clear();
        // Each entry differs only in its name.
        for (const auto& n : names) m.FilesList.push_back(TDane{n, 45000.5, 1, 0, 0});
        // FilesNumber and FilesCount both get the count; FilesSize in bytes becomes the kilobytes
        // shown in the report.
        m.FilesNumber = static_cast<int>(names.size());
        m.FilesCount = static_cast<int>(names.size());
        m.FilesSize = size;
    }

    // Rows c to l of a module's block, with the computer facts of the fixture.
    std::vector<std::string> CommonRows(const TProg& m, const std::string& server = "Cindral") {
        // Ten rows in report order; with only the timestamp row before them, the computer row
        // lands at index 3 and the server row at index 6.
        return {"Wersja: " + m.WersjaProgramu,
                "Organizacja: Orvanta Sp. z o.o. [Jan Kowalski]",
                "Komputer: KOMP-01 IP: 192.168.1.10",
                "Uzytkownik: jan",
                "Protokol: " + run.settings.UpdateProtocol,
                "Serwer: " + server,
                "Ścieżka Vantorell: " + ProgramFile(),
                "Ścieżka Lumidor: " + disk.NativePath(m.ProgramDirectory),
                "Ścieżka Temp: " + disk.NativePath(run.TempDir),
                std::string("Program w wersji 1.90 w trybie ") +
                    (run.InteractiveMode ? "interaktywnym" : "automatycznym")};
    }
    static void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    // Joins with \r\n and converts to the files' code page, so expectations match the bytes on
    // disk.
    std::string Ansi(const std::vector<std::string>& lines) { return codePage.ToAnsi(Joined(lines)); }
    fs::path LogPath() const { return home / "prog" / "Vantorell.log"; }
    fs::path ReportPath() const { return home / "temp" / kReportName; }
    std::string Log() const { return ReadAll(LogPath()); }
    std::string Report() const { return ReadAll(ReportPath()); }
    fs::path RegistryPath() const { return home / "registry.ini"; }
    // The keys of the store: Windows' owner and organisation, and the product's key.
    void WriteRegistry(bool windowsKey, bool productKey) {
        // Truncates, so each call replaces the whole store; false leaves that key out of it.
        std::ofstream out(RegistryPath(), std::ios::binary | std::ios::trunc);
        if (windowsKey)
            out << "[HKEY_LOCAL_MACHINE\\" << kWindowsKey << "]\n"
                << "RegisteredOwner=Jan Kowalski\nRegisteredOrganization=Orvanta Sp. z o.o.\n";
        if (productKey) out << "[HKEY_LOCAL_MACHINE\\" << kProductKey << "]\nKlient=1234/56\n";
    }
    std::optional<std::vector<std::uint8_t>> LastUpdate() {
        // nullopt while the value is absent from the product key.
        return registry.ReadBinary(RegistryRoot::LocalMachine, kProductKey, "LastUpdate");
    }
    std::string ProgramFile() const { return (home / "prog" / "Vantorell.exe").string(); }

    // Set when the fixture object is built, before SetUp uses it.
    const fs::path home = fs::path(root.Path());
};

// ---- the log and the report file -------------------------------------------------------------

TEST_F(ReportTest, UpdatedModuleIsLoggedReportedAndSentByHttp) {
    TProg& m = AddModule("Lumidor", 1);
    SetFiles(m, {"a.exe", "bin\\b.dll", "c.txt"}, 2049);

    // 2049 bytes round up to 3 kb in both the log line and the report.
    WriteReport(run);

    EXPECT_EQ(Log(), Ansi({"05-03-2024 14:07 => 14:07 pobrano wersję 5.2 programu Lumidor (3 plików "
                           "o łącznej wielkości 3kb) Vantorell w wersji 1.90"}));
    // The files are in Windows-1250: "ę" is one byte.
    EXPECT_NE(Log().find("wersj\xEA"), std::string::npos);

    std::vector<std::string> expected = {"05-03-2024 14:07 => 14:07",
                                         "Zaktualizowano program Lumidor z wersji 5.1",
                                         "Pobrano 3 plików o łącznej wielkości 3kb"};
    Append(expected, CommonRows(m));
    // An updated module's common rows are followed by a blank row and the file names,
    // comma-separated in parentheses.
    Append(expected, {"", "(a.exe,bin\\b.dll,c.txt)"});
    EXPECT_EQ(Report(), Ansi(expected));
    // The lines kept in the run match the file before code page conversion.
    EXPECT_EQ(run.ReportLines, expected);

    ASSERT_EQ(http.Requests().size(), 1u);
    // The request starts with the log endpoint on the build's server, under the run's scheme.
    EXPECT_EQ(http.Requests()[0].rfind("https://aktualizacje.example/log.php?filename=", 0), 0u);
    auto query = QueryOf(http.Requests()[0]);
    ASSERT_EQ(query.size(), 2u);
    EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"filename", kReportName}));
    EXPECT_EQ(query[1].first, "message");
    // In the message field each line end is marked !br! and each space !sp!; undoing both gives
    // the report text.
    EXPECT_EQ(ReplaceAll(ReplaceAll(query[1].second, "!br!", "\r\n"), "!sp!", " "),
              Joined(expected));
    EXPECT_TRUE(ftp.Events().empty());
    // The view's event processing ran at least once during delivery.
    EXPECT_GE(view.eventsProcessed, 1);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ReportTest, UpToDateModuleIsLoggedAndNotDelivered) {
    TProg& m = AddModule("Lumidor", 2);
    m.WersjaProgramu = "5.3";

    WriteReport(run);

    EXPECT_EQ(Log(), Ansi({"05-03-2024 14:07 => 14:07 Posiadana wersja jest aktualna (5.3)"}));
    std::vector<std::string> expected = {"05-03-2024 14:07 => 14:07",
                                         "Posiadane oprogramowanie jest aktualne"};
    Append(expected, CommonRows(m));
    EXPECT_EQ(Report(), Ansi(expected));
    // Nothing is delivered for an up-to-date module, though the report file and LastUpdate are
    // still written.
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_TRUE(ftp.Events().empty());
    EXPECT_TRUE(LastUpdate().has_value());
}

TEST_F(ReportTest, FailedRunKeepsOnlyTheCommonRowsAndTheErrors) {
    TProg& lumidor = AddModule("Lumidor", 1);
    SetFiles(lumidor, {"a.exe"}, 10);
    TProg& extra = AddModule("Modul", 0);
    run.ErrorLines = {"Błąd: Błąd pobierania pliku a.exe!"};
    run.RunFailed = true;

    WriteReport(run);

    // A failed run logs its error lines only, with no module line.
    EXPECT_EQ(Log(), Ansi({"Błąd: Błąd pobierania pliku a.exe!"}));
    std::vector<std::string> expected = {"05-03-2024 14:07 => 14:07"};
    // Each module keeps just its common rows, with no update rows or file list, and the error
    // lines close the report.
    Append(expected, CommonRows(lumidor));
    Append(expected, CommonRows(extra));
    expected.push_back("Błąd: Błąd pobierania pliku a.exe!");
    EXPECT_EQ(Report(), Ansi(expected));
    // The failed report is still sent once.
    EXPECT_EQ(http.Requests().size(), 1u);
}

TEST_F(ReportTest, InteractiveRunNamesTheFileThatFailed) {
    run.InteractiveMode = true;
    TProg& m = AddModule("Lumidor", 1);
    SetFiles(m, {"a.exe", "bin\\b.dll"}, 4096);
    // Marking the second file's date with FailureMarker makes it the file that failed.
    m.FilesList[1].Date = FailureMarker();
    run.FinishedWithErrors = true;

    WriteReport(run);

    EXPECT_EQ(Log(), "");  // neither a module line nor the ERROR line
    std::vector<std::string> expected = {"05-03-2024 14:07 => 14:07"};
    Append(expected, CommonRows(m));
    // The failed file is named as "name ERROR" in the report and also added to ErrorLines.
    expected.push_back("bin\\b.dll ERROR");
    EXPECT_EQ(Report(), Ansi(expected));
    EXPECT_EQ(run.ErrorLines, std::vector<std::string>{"bin\\b.dll ERROR"});
}

TEST_F(ReportTest, FileListStopsAfterTenNames) {
    struct Case {
        int files;
        std::string list;
    };
    // Ten names are listed in full; from the eleventh on, the list ends in ",...".
    const Case cases[] = {
        {1, "(f0)"},
        {10, "(f0,f1,f2,f3,f4,f5,f6,f7,f8,f9)"},
        {11, "(f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,...)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // Each case starts from an empty module list and cleared report lines.
        run.Modules = ModuleList();
        run.ReportLines.clear();
        TProg& m = AddModule("Lumidor", 1);
        std::vector<std::string> names;
        for (int i = 0; i < c.files; ++i) names.push_back("f" + std::to_string(i));
        // 1024 * n + 1 bytes round up to n + 1 kb; for example 11 files give 11265 bytes and 12
        // kb.
        SetFiles(m, names, 1024LL * c.files + 1);

        WriteReport(run);

        const std::string kb = std::to_string(c.files + 1);
        std::vector<std::string> expected = {
            "05-03-2024 14:07 => 14:07", "Zaktualizowano program Lumidor z wersji 5.1",
            "Pobrano " + std::to_string(c.files) + " plików o łącznej wielkości " + kb + "kb"};
        Append(expected, CommonRows(m));
        Append(expected, {"", c.list});
        EXPECT_EQ(Report(), Ansi(expected));
    }
}

TEST_F(ReportTest, LoggingNoWritesOnlyTheLog) {
    struct Case {
        std::string logging;
        bool report;
    };
    // "no" writes only the log line, with no report file, no LastUpdate and no request; "off" does
    // all three.
    for (const Case& c : {Case{"no", false}, Case{"off", true}}) {
        SCOPED_TRACE(c.logging);
        fs::remove(ReportPath());
        fs::remove(LogPath());
        WriteRegistry(true, true);
        // Requests sent in earlier cases are subtracted below.
        const std::size_t sent = http.Requests().size();
        run.Modules = ModuleList();
        run.ReportLines.clear();
        run.settings.Logging = c.logging;
        SetFiles(AddModule("Lumidor", 1), {"a.exe"}, 100);
        AddModule("Modul", 0);
        // Module 0 is selected beforehand, so the end state checked below comes from the report's
        // own walks.
        run.SelectModule(0);

        WriteReport(run);

        EXPECT_EQ(Log(), Ansi({"05-03-2024 14:07 => 14:07 pobrano wersję 5.2 programu Lumidor (1 "
                               "plików o łącznej wielkości 1kb) Vantorell w wersji 1.90"}));
        EXPECT_EQ(fs::exists(ReportPath()), c.report);
        EXPECT_EQ(LastUpdate().has_value(), c.report);
        EXPECT_EQ(http.Requests().size() - sent, c.report ? 1u : 0u);
        // The walks leave the last module selected.
        EXPECT_EQ(run.ModuleIndex, 1);
        EXPECT_EQ(run.CurrentModule, &run.Modules.At(1));
    }
}

TEST_F(ReportTest, MissingComputerFactsLeaveEmptyValues) {
    // Without the Windows key the owner and organisation are empty, which leaves two spaces before
    // "[]".
    WriteRegistry(false, true);
    // An empty IP leaves the end of the computer row empty.
    host.ip = "";
    TProg& m = AddModule("Lumidor", 0);
    WriteReport(run);
    std::vector<std::string> expected = {"05-03-2024 14:07 => 14:07"};
    Append(expected, CommonRows(m));
    expected[2] = "Organizacja:  []";
    expected[3] = "Komputer: KOMP-01 IP: ";
    EXPECT_EQ(Report(), Ansi(expected));

    // A failing query leaves it and the values after it empty.
    host.userFails = true;
    host.ip = "10.0.0.1";
    run.ReportLines.clear();
    WriteReport(run);
    // The IP stays empty despite the address set above: the failing user query comes first and
    // blanks what follows it.
    EXPECT_EQ(run.ReportLines[3], "Komputer: KOMP-01 IP: ");
    EXPECT_EQ(run.ReportLines[4], "Uzytkownik: ");
}

TEST_F(ReportTest, ServerRowAndNoCredentials) {
    struct Case {
        int server;
        std::string protocol;
        std::string row;
    };
    // Servers 1 and 2 show fixed names whatever the protocol; server 3 shows the configured FTP or
    // HTTP address, picked by UpdateProtocol.
    const Case cases[] = {
        {1, "HTTP", "Serwer: Cindral"},
        {2, "FTP", "Serwer: PODGiK"},
        {3, "FTP", "Serwer: ftp.klient.example"},
        {3, "HTTP", "Serwer: www.klient.example"},
    };
    // Credentials are set so that the check below can look for each of them.
    run.settings.UpdateServerFTP = "ftp.klient.example";
    run.settings.UpdateServerHTTP = "www.klient.example";
    run.settings.UpdateServerFTPUser = "tajnyUzytkownik";
    run.settings.UpdateServerFTPPass = "tajneHaslo";
    run.settings.Server1FTPPass = "hasloSerwera1";
    run.settings.ProxyUser = "proxyUzytkownik";
    run.settings.ProxyPassword = "hasloProxy";
    AddModule("Lumidor", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        run.settings.UpdateServer = c.server;
        run.settings.UpdateProtocol = c.protocol;
        // Delivery stays over HTTP, so each case adds one request to inspect.
        run.settings.UpdateLogProtocol = "HTTP";
        run.ReportLines.clear();
        WriteReport(run);
        EXPECT_EQ(run.ReportLines[6], c.row);
        // The report file and the last request together must contain none of the configured user
        // names or passwords.
        std::string all = Report() + http.Requests().back();
        for (const char* secret :
             {"tajnyUzytkownik", "tajneHaslo", "hasloSerwera1", "proxyUzytkownik", "hasloProxy"})
            EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ReportTest, ReadOnlyLogIsMadeWritableAndAppended) {
    { std::ofstream(LogPath(), std::ios::binary) << "stara linia\r\n"; }
    // The existing log starts read-only with one older line.
    ASSERT_TRUE(disk.SetAttributes(LogPath().string(), platform::kAttrReadOnly));
    run.ErrorLines = {"Błąd: coś"};
    run.RunFailed = true;

    WriteReport(run);

    EXPECT_EQ(Log(), "stara linia\r\n" + Ansi({"Błąd: coś"}));
    // The older line is kept, the error is appended after it, and the read-only attribute is
    // cleared.
    EXPECT_FALSE(*disk.GetAttributes(LogPath().string()) & platform::kAttrReadOnly);
}

TEST_F(ReportTest, ReportFileThatCannotBeCreatedIsLoggedAndNothingElseHappens) {
    // Points the temp folder at a folder that does not exist, so the report file cannot be
    // created.
    run.TempDir = FolderPath((home / "gone").string());
    SetFiles(AddModule("Lumidor", 1), {"a.exe"}, 1);
    run.settings.UpdateLogProtocol = "FTP";

    EXPECT_NO_THROW(WriteReport(run));

    std::string log = codePage.FromAnsi(Log());
    auto lines = SplitLines(log);
    ASSERT_EQ(lines.size(), 2u);
    // The second log line is the error naming the full report path.
    EXPECT_EQ(lines[1], "Błąd: Nie można utworzyć pliku raportu " +
                            (home / "gone" / kReportName).string() + "!");
    // Nothing follows the failure: no LastUpdate and no FTP or HTTP delivery.
    EXPECT_FALSE(LastUpdate().has_value());
    EXPECT_TRUE(ftp.Events().empty());
    EXPECT_TRUE(http.Requests().empty());
}

// A start that failed before its temporary folder was set up (a proxy port that is no number)
// or that refused the folder: the failure is the log's only line.
TEST_F(ReportTest, NoTemporaryFolderYetMeansNoReportFile) {
    // With no temp folder the report must not fall back to the current directory.
    run.TempDir.clear();
    AddModule("Lumidor", 1);
    run.ErrorLines = {"Błąd: Nieprawidłowy numer portu serwera proxy!"};
    run.RunFailed = true;
    const auto before = std::filesystem::current_path();

    EXPECT_NO_THROW(WriteReport(run));

    EXPECT_FALSE(std::filesystem::exists(before / kReportName));
    EXPECT_EQ(Log(), Ansi({"Błąd: Nieprawidłowy numer portu serwera proxy!"}));
    EXPECT_FALSE(LastUpdate().has_value());
    EXPECT_TRUE(http.Requests().empty());
}

// ---- "LastUpdate" ----------------------------------------------------------------------------

TEST_F(ReportTest, LastUpdateIsAnOleDateInLittleEndianBytes) {
    AddModule("Lumidor", 0);
    WriteReport(run);

    // 2024-03-05 is day 45356 after 1899-12-30; 14:07:09 is 50829 seconds.
    const double ole = 45356.0 + 50829.0 / 86400.0;
    auto bits = std::bit_cast<std::uint64_t>(ole);
    std::vector<std::uint8_t> expected;
    // Lowest byte first: byte i is the bits shifted right by 8 * i.
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    ASSERT_TRUE(LastUpdate().has_value());
    EXPECT_EQ(*LastUpdate(), expected);
    EXPECT_EQ(LastUpdate()->back(), 0x40);  // sign and exponent of a date in this century
    std::string hex = "LastUpdate=hex:";
    char byte[4];
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The first byte gets no comma; the 4-byte buffer holds a comma, two hex digits and the
        // terminator.
        std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", expected[i]);
        hex += byte;
    }
    // The store file holds the value as a lowercase hex list on a line of its own.
    EXPECT_NE(ReadAll(RegistryPath()).find(hex + "\n"), std::string::npos);
}

TEST_F(ReportTest, LastUpdateNeverCreatesTheKey) {
    // Only the Windows key is written, so the product key is missing.
    WriteRegistry(true, false);
    const std::string before = ReadAll(RegistryPath());
    AddModule("Lumidor", 0);
    WriteReport(run);
    // The store file stays unchanged byte for byte, yet the report and its one request still
    // happen.
    EXPECT_EQ(ReadAll(RegistryPath()), before);
    EXPECT_TRUE(fs::exists(ReportPath()));
    EXPECT_EQ(http.Requests().size(), 1u);
}

// ---- delivery --------------------------------------------------------------------------------

TEST_F(ReportTest, DeliveryFollowsProtocolLastModuleAndLogAll) {
    enum Way { None, Ftp, Http };
    struct Case {
        std::string updateProtocol, logProtocol;
        std::int8_t lastAct;
        bool logAll;
        Way way;
    };
    // Only the last module's state and LogAll decide whether a report goes: act 2 goes only with
    // LogAll, act 0 or 1 always. The log protocol picks the way; "SFTP" goes over HTTP and an
    // empty one follows UpdateProtocol.
    const Case cases[] = {
        {"HTTP", "FTP", 1, false, Ftp},   {"HTTP", "FTP", 0, false, Ftp},
        {"HTTP", "FTP", 2, true, Ftp},    {"HTTP", "FTP", 2, false, None},
        {"FTP", "HTTP", 1, false, Http},  {"FTP", "HTTP", 2, true, Http},
        {"FTP", "HTTP", 2, false, None},  {"HTTP", "SFTP", 0, false, Http},
        {"FTP", "", 1, false, Ftp},       {"HTTP", "", 1, false, Http},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logProtocol + "/" + std::to_string(c.lastAct) + "/" +
                     std::to_string(c.logAll));
        run.Modules = ModuleList();
        // Fresh scripted clients for each case, so their counts start at zero.
        test::ScriptedHttpClient caseHttp;
        caseHttp.Reply(test::kAnyRequest, "OK");
        test::ScriptedFtpClient caseFtp;
        run.http = &caseHttp;
        run.ftp = &caseFtp;
        SetFiles(AddModule("Lumidor", 1), {"a.exe"}, 1);
        AddModule("Modul", c.lastAct);
        run.settings.UpdateProtocol = c.updateProtocol;
        run.settings.UpdateLogProtocol = c.logProtocol;
        run.LogAll = c.logAll;

        WriteReport(run);

        EXPECT_EQ(caseHttp.Requests().size(), c.way == Http ? 1u : 0u);
        EXPECT_EQ(caseFtp.Uploads().size(), c.way == Ftp ? 1u : 0u);
        // The case's clients are destroyed at the end of the iteration, so the run goes back to
        // the fixture's clients first.
        run.http = &http;
        run.ftp = &ftp;
    }
}

TEST_F(ReportTest, FtpUploadsTheReportFileAndDisconnects) {
    AddModule("Lumidor", 0);
    run.settings.UpdateLogProtocol = "FTP";
    // The remote path is the product folder, then Users, then the module name, then the report
    // name.
    const std::string remote = std::string("Vantorell/Users/Lumidor/") + kReportName;

    WriteReport(run);
    // One connection per report: connect, upload, disconnect.
    EXPECT_EQ(ftp.Events(), (std::vector<std::string>{"CONNECT", "PUT " + remote, "DISCONNECT"}));
    ASSERT_EQ(ftp.Uploads().size(), 1u);
    // The uploaded bytes are the report file exactly as written.
    EXPECT_EQ(ftp.Uploads()[0].second, Report());
    EXPECT_GE(view.eventsProcessed, 2);

    // An open connection is reused.
    ftp.Connect();
    WriteReport(run);
    // Two logins in all, the earlier run's and the manual one, so WriteReport used the open
    // connection and still disconnected afterwards.
    EXPECT_EQ(ftp.Logins(), 2);
    EXPECT_EQ(ftp.Uploads().size(), 2u);
    EXPECT_EQ(ftp.Events().back(), "DISCONNECT");

    // A refused login is swallowed and uploads nothing.
    ftp.FailConnect(TransferErrorClass::Other);
    EXPECT_NO_THROW(WriteReport(run));
    EXPECT_EQ(ftp.Uploads().size(), 2u);
    // The failed connect is the last event, with no upload after it and no message box.
    EXPECT_EQ(ftp.Events().back(), "CONNECT");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ReportTest, EmptyCatalogueIsDeliveredToTheReportHost) {
    // The build's report host, port included, replaces the update server for delivery.
    run.build.reportHost = "raporty.example:8080";
    run.ErrorLines = {"Błąd: Błąd tworzenia katalogu TEMP"};
    run.RunFailed = true;
    // No modules at all: the report has only the timestamp and the errors, and no module is
    // current afterwards.
    run.ModuleIndex = 0;

    WriteReport(run);

    EXPECT_EQ(Report(), Ansi({"05-03-2024 14:07 => 14:07", "Błąd: Błąd tworzenia katalogu TEMP"}));
    ASSERT_EQ(http.Requests().size(), 1u);
    EXPECT_EQ(http.Requests()[0].rfind("https://raporty.example:8080/log.php?", 0), 0u);
    EXPECT_EQ(run.CurrentModule, nullptr);
}

// ---- reports the endpoint does not take ------------------------------------------------------

TEST_F(ReportTest, AnAddressTooLongForTheServerIsPostedToTheSameEndpoint) {
    for (const char* refusal :
         {"HTTP/1.1 414 URI Too Long", "HTTP/1.1 431 Request Header Fields Too Large"}) {
        SCOPED_TRACE(refusal);
        test::ScriptedHttpClient strict;
        // The GET meets the refusal; the bare endpoint answers OK, and that is where the POST
        // goes.
        strict.Fail(test::kAnyRequest, TransferErrorClass::Other, refusal);
        strict.Reply("https://aktualizacje.example/log.php", "OK");
        run.http = &strict;
        run.Modules = ModuleList();
        AddModule("Lumidor", 1);

        WriteReport(run);

        ASSERT_EQ(strict.Events().size(), 3u);
        const std::string get = strict.Requests()[0];
        EXPECT_EQ(get.rfind("https://aktualizacje.example/log.php?filename=", 0), 0u);
        EXPECT_EQ(strict.Events()[1], "POST https://aktualizacje.example/log.php");
        EXPECT_EQ(strict.Events()[2], "DISCONNECT");
        ASSERT_EQ(strict.Forms().size(), 1u);
        // The POST body carries the same fields as the refused GET's query.
        EXPECT_EQ(strict.Forms()[0], get.substr(get.find('?') + 1));  // the same fields
        // A report delivered by POST counts as delivered: no warning in the log and nothing kept
        // for later.
        EXPECT_EQ(Log().find("Ostrzeżenie"), std::string::npos);
        EXPECT_FALSE(fs::exists(home / "prog" / "Vantorell.raporty"));
    }
}

TEST_F(ReportTest, AnUndeliveredReportIsLoggedKeptAndSentByTheNextRun) {
    struct Case {
        const char* name;
        bool overFtp;
        std::string answer;  // the server's refusal
    };
    const Case cases[] = {{"HTTP", false, "HTTP/1.1 500 Internal Server Error"},
                          {"FTP", true, "550 Vantorell/Users/Lumidor: Permission denied."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The program folder is emptied so that each case starts without reports kept by the
        // previous one.
        fs::remove_all(home / "prog");
        fs::create_directories(home / "prog");
        run.Modules = ModuleList();
        AddModule("Lumidor", 1);
        run.settings.UpdateLogProtocol = c.overFtp ? "FTP" : "HTTP";
        test::ScriptedHttpClient down;
        down.Fail(test::kAnyRequest, TransferErrorClass::Other, c.answer);
        test::ScriptedFtpClient refusing;
        refusing.FailPut(std::string("Vantorell/Users/Lumidor/") + kReportName,
                         TransferErrorClass::Other, c.answer);
        run.http = &down;
        run.ftp = &refusing;

        WriteReport(run);

        // The log warns with the report name, then gives the server's refusal as the reason on the
        // next line.
        EXPECT_NE(Log().find(Ansi({"Ostrzeżenie: Nie udało się dostarczyć raportu " +
                                       std::string(kReportName) + "!",
                                   "Przyczyna: " + c.answer})),
                  std::string::npos);
        // Kept under a timestamp prefix, year to second, ahead of the report name.
        const fs::path kept =
            home / "prog" / "Vantorell.raporty" / ("20240305140709_" + std::string(kReportName));
        ASSERT_TRUE(fs::exists(kept));
        EXPECT_EQ(ReadAll(kept), Report());

        // The next run finds everything current and sends nothing of its own, but the kept
        // report goes, as it was written, and is removed.
        const std::string written = Report();
        test::ScriptedHttpClient up;
        up.Reply(test::kAnyRequest, "OK");
        test::ScriptedFtpClient taking;
        run.http = &up;
        run.ftp = &taking;
        run.Modules = ModuleList();
        // Act 2 means nothing new, so this run sends no report of its own; only the kept one goes
        // out.
        AddModule("Lumidor", 2);
        run.ReportLines.clear();

        WriteReport(run);

        if (c.overFtp) {
            ASSERT_EQ(taking.Uploads().size(), 1u);
            EXPECT_EQ(taking.Uploads()[0].second, written);
        } else {
            ASSERT_EQ(up.Requests().size(), 1u);
            auto query = QueryOf(up.Requests()[0]);
            ASSERT_EQ(query.size(), 2u);
            EXPECT_EQ(query[0].second, kReportName);
            EXPECT_EQ(ReplaceAll(ReplaceAll(query[1].second, "!br!", "\r\n"), "!sp!", " "),
                      codePage.FromAnsi(written));
        }
        // A kept report is removed once delivered.
        EXPECT_FALSE(fs::exists(kept));
        run.http = &http;
        run.ftp = &ftp;
    }
}

TEST_F(ReportTest, OnlyTheNewestUndeliveredReportsAreKept) {
    test::ScriptedHttpClient down;
    down.Fail(test::kAnyRequest, TransferErrorClass::Other, "HTTP/1.1 503 Service Unavailable");
    run.http = &down;
    AddModule("Lumidor", 1);
    // Twelve failed runs a minute apart each keep their report; only the newest ten stay, so
    // minutes 0 and 1 are dropped.
    for (int minute = 0; minute < 12; ++minute) {
        clock.now.minute = minute;
        WriteReport(run);
    }
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(home / "prog" / "Vantorell.raporty"))
        kept.push_back(entry.path().filename().string());
    // Names start with the timestamp, so sorting puts the oldest first.
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), "20240305140209_1234-56_05-03-2024_14-02-09.txt");
    EXPECT_EQ(kept.back(), "20240305141109_1234-56_05-03-2024_14-11-09.txt");
}

// ---- delivery to real servers ----------------------------------------------------------------

std::string Unmarked(const std::string& message) {
    // Reverses the message marks: !br! back to \r\n and !sp! back to a space.
    return ReplaceAll(ReplaceAll(message, "!br!", "\r\n"), "!sp!", " ");
}

TEST_F(ReportTest, HttpEndpointReceivesTheWholeReport) {
    test::HttpTestServer server;
    server.AddFile("log.php", "OK");
    // A real curl client against a local server, so the query encoding is checked end to end.
    CurlHttpClient client(codePage, CurlOptions{5, 10});
    run.http = &client;
    // A plain HTTP endpoint is named as such; the run's own scheme does not decide.
    run.UrlScheme = "https://";
    run.build.reportHost = "http://127.0.0.1:" + std::to_string(server.Port());
    // Characters that mean something in a query, Polish letters and many lines.
    TProg& m = AddModule("Lumidor & Co=1+2% #3?", 1);
    std::vector<std::string> names;
    // Twelve names, more than the ten listed, with spaces and Polish letters in them.
    for (int i = 0; i < 12; ++i) names.push_back("bin\\plik źdźbło " + std::to_string(i) + ".dll");
    SetFiles(m, names, 5000);
    // The last module is up to date, so LogAll is what lets the report go out.
    AddModule("Moduł ąę", 2);
    run.LogAll = true;

    WriteReport(run);

    auto targets = server.Targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].rfind("/log.php?filename=", 0), 0u);
    auto query = QueryOf(targets[0]);
    ASSERT_EQ(query.size(), 2u);
    EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"filename", kReportName}));
    EXPECT_EQ(query[1].first, "message");
    // Once decoded and unmarked, the message equals the report file converted back from its code
    // page.
    EXPECT_EQ(Unmarked(query[1].second), codePage.FromAnsi(Report()));
    EXPECT_GT(run.ReportLines.size(), 25u);
}

TEST_F(ReportTest, FtpServerReceivesTheReportFile) {
    test::FtpTestServer server("konto");
    CurlFtpClient client(CurlOptions{5, 10});
    // The client is pointed at the local server's host and account directly.
    client.SetHost(server.Host());
    client.SetAccount(server.User(), server.Password());
    run.ftp = &client;
    run.settings.UpdateLogProtocol = "FTP";
    SetFiles(AddModule("Lumidor", 1), {"zażółć.dll"}, 1);
    const std::string folder = "konto/Vantorell/Users/Lumidor/";

    // Without the report folder the upload fails; the run goes on, and the report is kept.
    EXPECT_NO_THROW(WriteReport(run));
    const std::string first = Report();
    EXPECT_FALSE(fs::exists(server.Root() / folder / kReportName));

    // The next run, a second later, sends its own report and then the kept one.
    server.AddFile(folder + ".keep", "");
    client.Disconnect();
    // One second later, so the second report gets a name of its own.
    clock.now.second = 10;
    WriteReport(run);
    const std::string secondName = "1234-56_05-03-2024_14-07-10.txt";
    EXPECT_EQ(server.ReadFile(folder + secondName), ReadAll(home / "temp" / secondName));
    EXPECT_EQ(server.ReadFile(folder + kReportName), first);
    // Both reports arrived, and the folder of kept reports is left empty.
    EXPECT_TRUE(fs::is_empty(home / "prog" / "Vantorell.raporty"));
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(view.messages.empty());
}

TEST(ReportWithoutServices, LeavesNoReportAndDoesNotFail) {
    RunContext run;  // as narrow tests of other parts build it: no file system, no clock
    run.ErrorLines = {"Błąd: coś"};
    EXPECT_NO_THROW(WriteReport(run));
    // With no services nothing is built, so the run gets no report lines.
    EXPECT_TRUE(run.ReportLines.empty());
}

TEST(ReportText, MessageTextAndQueryEncoding) {
    // Each space becomes !sp! and every line ends with !br!, the last one too.
    EXPECT_EQ(ReportMessageText({"a b", "c"}), "a!sp!b!br!c!br!");
    EXPECT_EQ(ReportMessageText({}), "");
    // Letters, digits, the characters -._~ and ! stay as they are.
    EXPECT_EQ(EncodeQueryComponent("AZaz09-._~!"), "AZaz09-._~!");
    // Every other ASCII character here is percent-encoded with uppercase hex digits.
    EXPECT_EQ(EncodeQueryComponent("a b&c=d+e%f/g?h#i*(j)'k:"),
              "a%20b%26c%3Dd%2Be%25f%2Fg%3Fh%23i%2A%28j%29%27k%3A");
    // Non-ASCII text is encoded as its UTF-8 bytes, and the line end as %0D%0A.
    EXPECT_EQ(EncodeQueryComponent("Ścieżka\r\n"), "%C5%9Acie%C5%BCka%0D%0A");
}

TEST(ReportText, KilobytesAreRoundedUp) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {3LL * 1024 * 1024 * 1024, 3LL * 1024 * 1024}};
    for (auto [bytes, kb] : cases) EXPECT_EQ(SizeInKilobytes(bytes), kb) << bytes;
}

// ---- the main window's fixed texts -----------------------------------------------------------

TEST(StatusTexts, WelcomeAndInitialStatus) {
    auto lines = WelcomeLines();
    // Seven lines, with the greeting on the third between blank lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Witamy w programie Vantorell!");
    EXPECT_EQ(lines[3] + lines[4], "");
    EXPECT_EQ(lines[5],
              "Prosimy o zamknięcie wszystkich aplikacji firmy Orvanta, gdyż w przeciwnym");
    EXPECT_EQ(lines[6], "wypadku przeprowadzenie aktualizacji nie będzie możliwe!");
    EXPECT_STREQ(kInitialStatusText, "Oczekiwanie na decyzję użytkownika...");
}

TEST(StatusTexts, InfoSummary) {
    RunContext run;
    run.settings.UpdateProtocol = "FTP";
    run.settings.UpdateServer = 3;
    run.settings.DeleteFiles = "no";
    run.UserID = "9999-99";
    run.ServerAddress = "aktualizacje.example";
    run.TempDir = "\\tmp\\temp_kbx\\";
    // Fields are separated by \r with none after the last, and the user ID's dash is shown as a
    // slash.
    EXPECT_EQ(InfoSummary(run),
              "UpdateProtocol = FTP\rUpdateServer = 3\rDeleteFiles = no\rUserID = 9999/99\r"
              "ServerAddress = aktualizacje.example\rTempDir = \\tmp\\temp_kbx\\");

    struct Case {
        std::string stored, shown;
    };
    // Only the first dash becomes a slash, so 12-34-56 shows as 12/34-56; an ID with no dash, or
    // an empty one, stays unchanged.
    for (const Case& c : {Case{"12345", "12345"}, Case{"12-34-56", "12/34-56"}, Case{"", ""}}) {
        run.UserID = c.stored;
        EXPECT_NE(InfoSummary(run).find("\rUserID = " + c.shown + "\r"), std::string::npos)
            << c.stored;
    }
}

}  // namespace
}  // namespace vantorell
