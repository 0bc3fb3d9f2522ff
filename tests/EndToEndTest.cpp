// The built program, run in its unattended mode ("task") as the scheduled job runs it, against
// real local servers holding a sample product that the publishing tool made. Each test gives the
// program a private copy of Vantorell.exe (its folder holds the settings and the log), its own
// TEMP, registry store and report host, and no display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "base/Text.h"
#include "platform/posix/Ed25519Signature.h"
#include "platform/posix/IconvCodePage.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/ZipArchive.h"
#include "platform/posix/publish/Ed25519Signer.h"
#include "platform/posix/publish/ZipWriter.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ProductSample.h"
#include "tests/support/SampleChecks.h"
#include "tests/support/SampleRun.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestServers.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::product;
using test::ChildProcess;
using test::FtpTestServer;
using test::HttpTestServer;
using test::ProxyTestServer;
using test::ReadTestFile;
using test::TestTls;
using test::WriteTestFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

const fs::path kBuiltProgram = fs::path(test::kBinaryDir) / "Vantorell.exe";
// The private half of the key the program under test trusts; empty when none was configured.
const fs::path kSigningKey = test::kTestSigningKey;
// A sanitizer build on a machine shared by several builds can be slow; a run that hangs still
// ends the test.
constexpr auto kRunTimeout = 180s;

const char kNotCompleted[] = "Błąd: Aktualizacja nie została zakończona!";

using vantorell::test::LocalSeconds;

std::time_t Modified(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// ---- the sample product ----------------------------------------------------------------------

// An older add-on program, for the run that finds it in use.
const SampleFile kOldAddOnProgram{kAddOn, "bin/Kadry.exe", "Kadry 3.0",
                                  LocalSeconds(2023, 6, 1, 10, 0, 0)};

// ---- the fixture -----------------------------------------------------------------------------

struct ProgramRun {
    std::optional<int> exitCode;  // none: it was still running at the time-out
    std::string errorOutput;
};

class EndToEndTest : public ::testing::Test, public SampleRun {
protected:
    EndToEndTest() : SampleRun("vantorell-e2e", Dates::Compared) {}

    void SetUp() override {
        MakeFolders(kBuiltProgram);
        fs::create_directories(config_);
        // The key exists, so that the run can store "LastUpdate" in it.
        WriteTestFile(
            base(), "registry.ini",
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\nUserID=" + std::string(kUserId) + "\n");
    }

    void TearDown() override {
        // A copy that a failed test left running.
        for (pid_t pid : ProcessesRunningFrom(fs::path(base_.Path()))) ::kill(pid, SIGKILL);
    }

    // Vantorell.ini in the system's code page: server 3, the proxy, both modules selected.
    void WriteSettings(const ServerChoice& server) const {
        WriteTestFile(app_, "Vantorell.ini", SampleSettings(server, [&](const std::string& module) {
                          return InstallFolder(module).string();
                      }));
    }

    ServerChoice Https(const HttpTestServer& server) {
        reportHost_ = "localhost:" + std::to_string(server.Port());
        caFile_ = server.CaFile();
        return ServerChoice{"HTTP", reportHost_, "", true, std::nullopt};
    }

    // Runs a program file of the program's folder (by default Vantorell.exe) as cron would:
    // no display, the test's own TEMP, registry store and report host.
    ProgramRun RunProgram(const std::vector<std::string>& args = {"task"},
                          const std::string& programName = "Vantorell.exe") {
        std::vector<std::string> argv{(app_ / programName).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path errors = fs::path(base_.Path()) / "stderr.txt";
        auto environment = Environment();
        // The copy ends every other "Vantorell.exe" when it starts; the old program's leak scan
        // at exit must not hold it up long enough to be caught by that.
        if (quickExit_) environment.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        environment.insert(environment.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        ChildProcess program(argv, errors, environment);
        ProgramRun run;
        run.exitCode = program.WaitForExit(kRunTimeout);
        run.errorOutput = ReadTestFile(errors);
        return run;
    }

    std::vector<test::EnvironmentChange> Environment() const {
        std::vector<test::EnvironmentChange> changes = EnvironmentBase();
        if (lockWait_) changes.push_back({"VANTORELL_LOCK_WAIT", *lockWait_});
        return changes;
    }

    std::vector<test::EnvironmentChange> EnvironmentBase() const {
        return {{"TEMP", temp_.string()},
                {"TMPDIR", std::nullopt},
                {"VANTORELL_REGISTRY", (fs::path(base_.Path()) / "registry.ini").string()},
                {"VANTORELL_REPORT_HOST", reportHost_},
                {"SSL_CERT_FILE", caFile_.string()},
                {"XDG_CONFIG_HOME", config_.string()},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"QT_QPA_PLATFORM", std::nullopt}};
    }

    // What to show when a run ended otherwise than expected.
    std::string Diagnostics(const ProgramRun& run) const {
        std::string text = "standard error:\n" + run.errorOutput + "log:\n";
        for (const auto& line : LogLines()) text += line + "\n";
        return text;
    }

    // The report files left in TempDir (a run that ended normally removed TempDir with them).
    std::vector<fs::path> ReportFiles() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(TempDir(), error))
            if (entry.path().extension() == ".txt") files.push_back(entry.path());
        return files;
    }

    // The lines of a report on a run that updated both modules.
    void ExpectUpdateReport(const std::vector<std::string>& lines) const {
        test::product::ExpectUpdateReport(lines, InstallFolder(kMain).string() + "/",
                                          TempDir().string() + "/");
        EXPECT_THAT(lines, Contains("(Szablony\\umowa o pracę.txt,bin\\Kadry.exe)"));
    }

    bool quickExit_ = false;
    std::optional<std::string> lockWait_;  // seconds a start waits for a run holding the lock
    // Added to the program's environment after everything else.
    std::vector<test::EnvironmentChange> extraEnvironment_;
    fs::path config_ = fs::path(base_.Path()) / "config";
    std::string reportHost_;
    fs::path caFile_;
};

// ---- updates over each channel ---------------------------------------------------------------

TEST_F(EndToEndTest, HttpsUpdateThenASecondRunFindsEverythingCurrent) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    // The normal end removes TempDir with the report file; the endpoint got the report.
    EXPECT_FALSE(fs::exists(TempDir()));
    auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0].fileName, MatchesRegex(kReportName));
    ExpectUpdateReport(delivered[0].lines);
    EXPECT_THAT(ReadTestFile(fs::path(base_.Path()) / "registry.ini"),
                HasSubstr("LastUpdate=hex:"));
    // The server was asked for the version file and each module's obsolete-file list.
    const auto targets = server.Targets();
    EXPECT_THAT(targets, Contains("/Vantorell/Update.ver"));
    EXPECT_THAT(targets, Contains("/lumidor/index.kbx-del"));
    EXPECT_THAT(targets, Contains("/lumidor/Biblioteki/dane.dll.zip"));

    // A run without a screen never loads Qt (the loader names every library it opens).
    extraEnvironment_ = {{"LD_DEBUG", "files"}};
    run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(run.errorOutput, HasSubstr("file=libcurl"));
    EXPECT_THAT(run.errorOutput, Not(HasSubstr("libQt6")));
    ExpectSampleInstalled();
    ExpectFoundCurrent(LogLines());
    // A run that found everything current sends nothing unless the version file asks for it.
    EXPECT_EQ(DeliveredReports(server).size(), 1u);
}

// A scheduled run that starts while another run (here: the test) holds the run's lock waits a
// short while, then ends with its own exit code and touches nothing; a person's start says so
// at once, however long a job would wait. Once the lock is free the next run updates as usual.
TEST_F(EndToEndTest, ASecondRunAtTheSameTimeEndsWithExitCodeThreeAndTouchesNothing) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    platform::posix::PosixFileSystem disk;
    platform::LockAttempt held = disk.LockFile((app_ / "Vantorell.lock").string(), 0);
    ASSERT_EQ(held.outcome, platform::LockOutcome::Held);
    const std::string busy =
        "Błąd: Inna kopia programu Vantorell jest już uruchomiona. Program zostanie zakończony.";

    // A wait longer than the test's time-out: only a start that does not wait ends in time.
    lockWait_ = "86400";
    ProgramRun person = RunProgram({});
    ASSERT_EQ(person.exitCode, 3) << Diagnostics(person);
    EXPECT_THAT(person.errorOutput, HasSubstr(busy));

    lockWait_ = "1";
    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 3) << Diagnostics(run);
    EXPECT_THAT(run.errorOutput, HasSubstr(busy));
    const std::string logged = "[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2} " + busy;
    EXPECT_THAT(LogLines(), ElementsAre(MatchesRegex(logged), MatchesRegex(logged)));
    ExpectNothingInstalled();
    EXPECT_THAT(server.Targets(), IsEmpty());
    EXPECT_FALSE(fs::exists(TempDir()));

    held.lock.reset();
    run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
}

class EndToEndFtpTest : public EndToEndTest {
protected:
    // Over FTP in the given mode; the obsolete-file lists still come over HTTPS, and the report
    // goes up by FTP.
    void UpdateOverFtp(bool passive) {
        FtpTestServer ftp("", kFtpUser, kFtpPassword);
        HttpTestServer https(TestTls::Valid);
        PublishSampleOverFtpAndHttps(ftp.Root(), https.Root(), fs::path(base_.Path()));
        ServerChoice choice = Https(https);
        choice.protocol = "FTP";
        choice.ftpHost = ftp.Host();
        choice.passive = passive;
        WriteSettings(choice);

        ProgramRun run = RunProgram();
        ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
        ExpectUpdatedOverFtp(https, ftp, passive);
        EXPECT_GE(ftp.Logins(), 1);

        const auto report = UploadedReport(ftp.Root());
        ExpectUpdateReport(report);
        EXPECT_THAT(report, Contains("Protokol: FTP"));
        EXPECT_THAT(report, Contains("Serwer: " + ftp.Host()));
    }
};

TEST_F(EndToEndFtpTest, FtpPassive) {
    UpdateOverFtp(true);
}

TEST_F(EndToEndFtpTest, FtpActive) {
    UpdateOverFtp(false);
}

TEST_F(EndToEndTest, ThroughAProxyWithBasicAuthentication) {
    HttpTestServer server(TestTls::Valid);
    ProxyTestServer proxy("posrednik", "Haslo-1");
    PublishSample(server.Root());
    ServerChoice choice = Https(server);
    choice.proxy = proxy.Settings();
    WriteSettings(choice);

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    ASSERT_EQ(DeliveredReports(server).size(), 1u);
    ExpectUpdateReport(DeliveredReports(server)[0].lines);
    // The proxy refuses clients without its credentials, so every request it tunnelled was
    // authenticated.
    EXPECT_THAT(proxy.Log(), HasSubstr("CONNECT localhost:" + std::to_string(server.Port())));
}

// Servers set up as administrators leave them: every one installs the sample.
struct ServerSetUp {
    const char* name;
    TestTls tls;
    std::string textCharset;  // what the server labels its .txt files with
    void (*prepare)(const HttpTestServer& server);
};

const ServerSetUp kServerSetUps[] = {
    // The module list is Windows-1250 ("Kadry i Płace"); the label is the server's default.
    {"LabelsEveryTextUtf8", TestTls::Valid, "utf-8", [](const HttpTestServer&) {}},
    {"SpeaksTls13Only", TestTls::Tls13Only, "", [](const HttpTestServer&) {}},
    {"MovedTheListWithinTheServer", TestTls::Valid, "",
     [](const HttpTestServer& server) {
         fs::create_directories(server.Root() / "nowe");
         fs::rename(server.Root() / "Vantorell/ModulesList.txt",
                    server.Root() / "nowe/ModulesList.txt");
         server.Redirect("/Vantorell/ModulesList.txt", 301, "/stare/ModulesList.txt");
         server.Redirect("/stare/ModulesList.txt", 302, "../nowe/ModulesList.txt");
     }},
};

void PrintTo(const ServerSetUp& c, std::ostream* out) {
    *out << c.name;
}

class EndToEndServerTest : public EndToEndTest,
                           public ::testing::WithParamInterface<ServerSetUp> {};

TEST_P(EndToEndServerTest, InstallsTheSample) {
    const ServerSetUp& c = GetParam();
    HttpTestServer server(c.tls, c.textCharset);
    PublishSample(server.Root());
    c.prepare(server);
    WriteSettings(Https(server));

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    // What says what is current is asked for fresh, past any cache on the way; files are not.
    for (const auto& request : server.Requests()) {
        SCOPED_TRACE(request.target);
        const bool current =
            request.target.ends_with("ModulesList.txt") || request.target.ends_with("Update.ver") ||
            request.target.ends_with("index.kbx") || request.target.ends_with("index.kbx-del");
        EXPECT_EQ(request.Header("Cache-Control"), current ? "no-cache" : "");
        EXPECT_EQ(request.Header("Pragma"), current ? "no-cache" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndServerTest, ::testing::ValuesIn(kServerSetUps),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain HTTP is chosen in the settings ("http://" before the host) with the standard build.
TEST_F(EndToEndTest, LighttpdWithDebiansContentTypesOverPlainHttp) {
    test::LighttpdTestServer lighttpd;
    HttpTestServer reports;
    PublishSample(lighttpd.Root());
    reportHost_ = reports.BaseUrl();
    WriteSettings(ServerChoice{"HTTP", lighttpd.BaseUrl(), "", true, std::nullopt});

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    const auto delivered = DeliveredReports(reports);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0].lines, Contains("Serwer: " + lighttpd.BaseUrl()));
}

// squid with Debian's rules takes an index last changed a month ago as current for three days;
// a run after a new publication must see it all the same.
TEST_F(EndToEndTest, ThroughACachingSquidANewPublicationIsSeen) {
    HttpTestServer server;
    test::SquidTestServer squid;
    PublishSample(server.Root(), false);
    const auto monthAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (const auto& entry : fs::recursive_directory_iterator(server.Root()))
        if (entry.is_regular_file()) fs::last_write_time(entry.path(), monthAgo);
    reportHost_ = server.BaseUrl();
    WriteSettings(ServerChoice{"HTTP", server.BaseUrl(), "", true, squid.Settings()});
    platform::posix::IconvCodePage codePage;
    CurlHttpClient plain(codePage, CurlOptions{});
    plain.SetProxy(squid.Settings());
    const std::string index = server.BaseUrl() + "/lumidor/index.kbx";
    const std::string oldIndex = plain.Get(index, kSmallReplyLimit);

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(LogLines(), Contains("Posiadana wersja jest aktualna (1.0)"));

    PublishVersion2(server.Root());
    // A plain request still gets the old index from the cache.
    ASSERT_NE(ReadTestFile(server.Root() / "lumidor/index.kbx"), oldIndex);
    EXPECT_EQ(plain.Get(index, kSmallReplyLimit), oldIndex);

    run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(squid.AccessLog(), HasSubstr("GET " + index));
}

// An endpoint that refuses a long address and then fails once: the report goes as a POST, is
// kept beside the program when that fails too, and the next run delivers it.
TEST_F(EndToEndTest, AReportTheEndpointRefusesIsKeptAndSentByTheNextRun) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    server.RefuseTargetsLongerThan(1024);
    server.AnswerWith("/log.php", 500, 1);

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(),
                ElementsAre(UpdatedLogLines()[0], UpdatedLogLines()[1],
                            MatchesRegex("Ostrzeżenie: Nie udało się dostarczyć raportu " +
                                         std::string(kReportName) + "!"),
                            "Przyczyna: HTTP/1.1 500 Internal Server Error"));
    EXPECT_THAT(DeliveredReports(server), IsEmpty());
    EXPECT_EQ(FilesBelow(app_ / "Vantorell.raporty").size(), 1u);

    // Everything is current now, so this run reports nothing of its own.
    run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    ExpectUpdateReport(delivered[0].lines);
    EXPECT_THAT(FilesBelow(app_ / "Vantorell.raporty"), IsEmpty());
    std::vector<std::string> deliveries;
    for (const auto& request : server.Requests())
        if (request.target.starts_with("/log.php"))
            deliveries.push_back(request.method + " " + std::to_string(request.status));
    EXPECT_THAT(deliveries, ElementsAre("GET 414", "POST 500", "GET 414", "POST 200"));
}

// ---- runs that end with a failure ------------------------------------------------------------

struct FailureCase {
    const char* name;
    // Spoils the server (its tree or its answers) or the installation (folder of the add-on).
    void (*spoil)(const HttpTestServer& server, const fs::path& addOnFolder);
    // The error line the run ends with.
    std::string (*errorLine)(const fs::path& addOnFolder);
    // The line after it that names the cause (a pattern); empty when the error says it all.
    std::string cause;
};

const std::string kVersionError =
    "Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Vantorell!";

const FailureCase kFailures[] = {
    {"MissingFileOnServer",
     [](const HttpTestServer& server, const fs::path&) {
         fs::remove(server.Root() / "lumidor/Pomoc/Instrukcja_obslugi__pelna_.txt");
     },
     [](const fs::path&) { return std::string(kNotCompleted); },
     "Przyczyna: HTTP/1\\.1 404 Not Found \\(plik Pomoc\\\\Instrukcja obsługi "
     "\\(pełna\\)\\.txt\\)"},
    {"MissingModuleFolder",
     [](const HttpTestServer&, const fs::path& addOn) { fs::remove_all(addOn); },
     [](const fs::path& addOn) { return "Błąd: Brak katalogu " + addOn.string() + " !"; }, ""},
    {"MalformedIndex",
     [](const HttpTestServer& server, const fs::path&) {
         WriteTestFile(server.Root(), "kadry/index.kbx",
                       Ansi("Kadry i Płace;3.1;1;2024-04-02;\r\nbin\\Kadry.exe;wczoraj;9;0;0\r\n"));
     },
     [](const fs::path&) { return std::string("Błąd: Błędny format pliku index!"); }, ""},
    {"IndexAnswersWithAServerError",
     [](const HttpTestServer& server, const fs::path&) {
         server.AnswerWith("/kadry/index.kbx", 500, 100);
     },
     [](const fs::path&) {
         return std::string("Błąd: Nieokreślony błąd podczas pobierania pliku index!");
     },
     "Przyczyna: HTTP/1\\.1 500 Internal Server Error \\(/kadry/index\\.kbx\\)"},
    {"VersionFileMovedToAnotherServer",
     [](const HttpTestServer& server, const fs::path&) {
         server.Redirect("/Vantorell/Update.ver", 301, "http://aktualizacje.example/Update.ver");
     },
     [](const fs::path&) { return kVersionError; },
     "Przyczyna: HTTP/1\\.1 301 Moved Permanently, Location: "
     "http://aktualizacje\\.example/Update\\.ver"},
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class EndToEndFailureTest : public EndToEndTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EndToEndFailureTest, InstallsNothingAndReportsTheError) {
    const FailureCase& failure = GetParam();
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    failure.spoil(server, InstallFolder(kAddOn));

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 1) << Diagnostics(run);
    ExpectNothingInstalled();
    const std::string line = failure.errorLine(InstallFolder(kAddOn));
    if (failure.cause.empty()) {
        EXPECT_THAT(LogLines(), ElementsAre(line));
    } else {
        EXPECT_THAT(LogLines(), ElementsAre(line, MatchesRegex(failure.cause)));
    }
    // A failed run leaves TempDir, and the report file in it; the endpoint got the same lines.
    const auto files = ReportFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0].filename().string(), MatchesRegex(kReportName));
    const auto report = AnsiLines(files[0]);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report.back(), failure.cause.empty() ? line : LogLines().back());
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].fileName, files[0].filename().string());
    EXPECT_EQ(delivered[0].lines, report);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- exit codes ------------------------------------------------------------------------------

// What a cron job learns from the exit code: 0 a clean run, 2 a run that went to its end with
// installation errors, 1 a failed run.
struct ExitCodeCase {
    const char* name;
    int exitCode;
    // Spoils the server tree, or the settings file in the program's folder.
    void (*spoil)(const fs::path& root, const fs::path& settings);
    // The log's lines after the update lines.
    std::vector<std::string> errorLines;
};

const ExitCodeCase kExitCodes[] = {
    {"Clean", 0, [](const fs::path&, const fs::path&) {}, {}},
    {"ArchiveThatDoesNotUnpack",
     2,
     [](const fs::path& root, const fs::path&) {
         // Damaged, at its published size.
         const fs::path archive = root / "lumidor/Biblioteki/dane.dll.zip";
         WriteTestFile(archive.parent_path(), archive.filename().string(),
                       std::string(fs::file_size(archive), 'x'));
     },
     {"Błąd: Błąd rozpakowania pliku Biblioteki\\dane.dll!",
      "Błąd: Rozpakowany plik Biblioteki\\dane.dll ma 0 bajtów!"}},
    {"ProxyPortThatIsNoNumber",
     1,
     [](const fs::path&, const fs::path& settings) {
         WriteTestFile(settings.parent_path(), settings.filename().string(),
                       ReplaceAll(ReadTestFile(settings), "Port=3128", "Port=31x8"));
     },
     // One failure, one line: no report file can exist yet, and none is missed.
     {"Błąd: Nieprawidłowy numer portu serwera proxy!"}},
};

void PrintTo(const ExitCodeCase& c, std::ostream* out) {
    *out << c.name;
}

class EndToEndExitCodeTest : public EndToEndTest,
                             public ::testing::WithParamInterface<ExitCodeCase> {};

TEST_P(EndToEndExitCodeTest, TellsHowTheRunEnded) {
    const ExitCodeCase& c = GetParam();
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    ServerChoice choice = Https(server);
    if (c.exitCode == 1) choice.proxy = ProxySettings{true, "localhost", 3128, false, "", ""};
    WriteSettings(choice);
    c.spoil(server.Root(), app_ / "Vantorell.ini");

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, c.exitCode) << Diagnostics(run);
    const auto log = LogLines();
    if (c.exitCode == 1) {
        EXPECT_EQ(log, c.errorLines);
        ExpectNothingInstalled();
        EXPECT_THAT(ReportFiles(), IsEmpty());
        EXPECT_THAT(DeliveredReports(server), IsEmpty());
        return;
    }
    // The run went to its end: both modules are logged as fetched, then the errors follow.
    ASSERT_EQ(log.size(), 2 + c.errorLines.size());
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 2),
                ElementsAreArray(UpdatedLogLines()));
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()), c.errorLines);
    ExpectModuleInstalled(kAddOn);
    if (c.exitCode == 0) ExpectModuleInstalled(kMain);
    // The library that did not unpack is not installed; the rest of the product is.
    if (c.exitCode == 2) {
        EXPECT_FALSE(fs::exists(InstallFolder(kMain) / "Biblioteki/dane.dll"));
        EXPECT_TRUE(ReadTestFile(InstallFolder(kMain) / "Lumidor.exe") == Sample()[0].content);
    }
    EXPECT_EQ(DeliveredReports(server).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndExitCodeTest, ::testing::ValuesIn(kExitCodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEndTest, ModuleInUseStopsTheRunAfterTheEarlierModules) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    Install(kOldAddOnProgram);
    const fs::path addOnProgram = InstallFolder(kAddOn) / "bin/Kadry.exe";
    ChildProcess holder(
        {"/bin/sh", "-c", "exec 3<\"$1\"; echo ready; exec sleep 600", "sh", addOnProgram.string()},
        fs::path(base_.Path()) / "holder.txt");
    ASSERT_EQ(holder.ReadLine(10s), "ready");

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 1) << Diagnostics(run);
    // The main product comes first and is installed, its obsolete file removed; the add-on
    // keeps its old program and gets nothing.
    ExpectModuleInstalled(kMain);
    EXPECT_THAT(FilesBelow(InstallFolder(kAddOn)), ElementsAre("bin/Kadry.exe"));
    EXPECT_EQ(ReadTestFile(addOnProgram), kOldAddOnProgram.content);
    const std::string line = "Błąd: Program bin\\Kadry.exe w użyciu - aktualizacja niemożliwa!";
    EXPECT_THAT(LogLines(), ElementsAre(line));
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].lines.back(), line);
    EXPECT_TRUE(holder.Running());
}

// ---- a publishing cycle ----------------------------------------------------------------------

// A file of the main product in one publication: its name below the product's folder, its
// content and the date it is published under.
struct CycleFile {
    std::string name;
    std::string content;
    std::time_t modified;
};

class EndToEndCycleTest : public EndToEndTest {
protected:
    // Publishes the main product as the files give it, and returns what the tool said.
    std::string PublishMain(const fs::path& root, const std::vector<CycleFile>& files,
                            const std::string& version) const {
        const fs::path product = fs::path(base_.Path()) / "product" / kMain;
        fs::remove_all(product);
        for (const auto& file : files)
            WriteFileAt(product / file.name, file.content, file.modified);
        return Publish({"module", "--product", product.string(), "--server", root.string(),
                        "--folder", "lumidor", "--title", kMain, "--version", version, "--pack",
                        "*.dll"});
    }

    // The main product's folder holds exactly these files, byte for byte, with these dates.
    void ExpectMainInstalled(const std::vector<CycleFile>& files) const {
        std::vector<std::string> names;
        for (const auto& file : files) {
            SCOPED_TRACE(file.name);
            names.push_back(file.name);
            const fs::path installed = InstallFolder(kMain) / file.name;
            if (!fs::exists(installed)) {
                ADD_FAILURE() << "not installed";
                continue;
            }
            EXPECT_TRUE(ReadTestFile(installed) == file.content);
            EXPECT_EQ(Modified(installed), file.modified);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(FilesBelow(InstallFolder(kMain)), names);
    }
};

TEST_F(EndToEndCycleTest, InstallationFollowsThePublicationsItSkipped) {
    HttpTestServer server(TestTls::Valid);
    const fs::path root = server.Root();
    // What the installation holds now, published before.
    PublishMain(root,
                {{kOldProgram.name, kOldProgram.content, kOldProgram.modified},
                 {kObsolete.name, kObsolete.content, kObsolete.modified}},
                "1.0");
    const CycleFile program{"Lumidor.exe", "Lumidor 2.0" + Bytes(3000),
                            LocalSeconds(2024, 3, 5, 14, 7, 10)};
    const CycleFile library{"Biblioteki/dane.dll", Bytes(20000),
                            LocalSeconds(2024, 1, 15, 8, 30, 0)};
    const CycleFile help{"Pomoc/pomoc.txt", "Pomoc 2", LocalSeconds(2024, 2, 1, 9, 0, 0)};
    const CycleFile droppedLater{"stary2.txt", "dropped by the skipped publication",
                                 LocalSeconds(2024, 2, 1, 9, 0, 0)};
    const CycleFile droppedLast{"stary3.txt", "dropped by the last publication",
                                LocalSeconds(2024, 2, 1, 9, 0, 0)};
    const std::vector<CycleFile> installed{program, library, help, droppedLater, droppedLast};
    PublishMain(root, installed, "2.0");
    const fs::path addOn = fs::path(base_.Path()) / "product" / kAddOn;
    for (const auto& file : Sample())
        if (file.module == kAddOn) WriteFileAt(addOn / file.name, file.content, file.modified);
    Publish({"module", "--product", addOn.string(), "--server", root.string(), "--folder", "kadry",
             "--title", kAddOn, "--version", "3.1"});
    Publish({"modules", "--server", root.string(), "--module",
             std::string(kMain) + "=lumidor:Lumidor.exe", "--module",
             std::string(kAddOn) + "=kadry:bin\\Kadry.exe"});
    PublishVersionFile(root, "1.90");
    WriteSettings(Https(server));

    ProgramRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectMainInstalled(installed);
    ExpectModuleInstalled(kAddOn);

    // A publication the installation never sees: one file dropped, one changed.
    const CycleFile newerHelp{"Pomoc/pomoc.txt", "Pomoc 3", LocalSeconds(2024, 6, 3, 10, 0, 0)};
    PublishMain(root, {program, library, newerHelp, droppedLast}, "2.1");
    // The next: the help rolled back to the installed file, the library rebuilt under its old
    // date, the program only touched, another file dropped and one added.
    CycleFile rebuilt = library;
    rebuilt.content[100] ^= 0x5A;
    CycleFile touched = program;
    touched.modified = LocalSeconds(2024, 7, 1, 12, 0, 0);
    const CycleFile added{"Nowe/nowy plik.txt", "nowy", LocalSeconds(2024, 7, 2, 12, 0, 0)};
    const std::string said = PublishMain(root, {touched, rebuilt, help, added}, "2.2");
    EXPECT_THAT(said,
                HasSubstr("re-dated, content changed but not its date: Biblioteki\\dane.dll"));
    EXPECT_THAT(said, HasSubstr("re-dated, content changed but not its date: Pomoc\\pomoc.txt"));

    run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    // Changed content arrives two minutes after the date the installation had been given; the
    // program, whose content did not change, keeps its date and is not fetched again.
    CycleFile redatedLibrary = rebuilt, redatedHelp = help;
    redatedLibrary.modified = LocalSeconds(2024, 1, 15, 8, 32, 0);
    redatedHelp.modified = LocalSeconds(2024, 6, 3, 10, 2, 0);
    ExpectMainInstalled({program, redatedLibrary, redatedHelp, added});
    ExpectModuleInstalled(kAddOn);
    const auto targets = server.Targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/lumidor/Lumidor.exe"), 1);
}

// ---- self-update -----------------------------------------------------------------------------

class EndToEndSelfUpdateTest : public EndToEndTest {
protected:
    void SetUp() override {
        if (!fs::exists(kSigningKey))
            GTEST_SKIP() << "the build trusts no signing key of its own: configure with "
                            "-DVANTORELL_SIGNING_KEY=<folder>/signing.pub.pem beside signing.pem";
        EndToEndTest::SetUp();
    }

    // The built program as a build of another version (as long as the built one's) is.
    static std::string BuiltProgramCarrying(const std::string& version) {
        return test::product::ProgramCarrying(kBuiltProgram, version);
    }

    // A newer build of the program, released.
    void ReleaseNewer(const fs::path& root, const fs::path& key) const {
        const fs::path newer = fs::path(base_.Path()) / "newer";
        WriteTestFile(newer, "Vantorell.exe", BuiltProgramCarrying("9.99"));
        Release(root, key, newer / "Vantorell.exe");
    }

    // Packs entries (name, file) as the server's package after it was signed; the package's
    // signature stays as the publisher made it. "Update.ver" announces the new package's size,
    // as whoever repacks it on the server would make it.
    static void Repack(const fs::path& root,
                       const std::vector<platform::posix::ZipInput>& entries) {
        const fs::path package = root / "Vantorell/Vantorell.zip";
        if (!platform::posix::CreateZip(package.string(), entries))
            throw std::runtime_error("cannot write the package");
        const std::string announced = ReadTestFile(root / "Vantorell/Update.ver");
        WriteTestFile(root, "Vantorell/Update.ver",
                      announced.substr(0, announced.find_first_of("\r\n")) + "\r\n" +
                          std::to_string(fs::file_size(package)) + "\r\n");
    }

    // A package that announces 9.99 but that the program must not trust: the running program
    // updates the modules itself, and nothing of the package reaches its folder. When the
    // package as a whole fails its signature the log says so; a copy that fails its own check
    // is left silently.
    void ExpectPackageRefused(const std::function<void(const fs::path& root)>& release,
                              bool packageSignatureFails) {
        HttpTestServer server(TestTls::Valid);
        PublishSample(server.Root());
        release(server.Root());
        WriteSettings(Https(server));
        const std::string program = ReadTestFile(app_ / "Vantorell.exe");
        const std::string settings = ReadTestFile(app_ / "Vantorell.ini");

        ProgramRun run = RunProgram();
        ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
        EXPECT_THAT(server.Targets(), Contains("/Vantorell/Vantorell.zip"));
        EXPECT_THAT(server.Targets(), Contains("/Vantorell/Vantorell.zip.sig"));
        EXPECT_THAT(ProcessesRunningFrom(fs::path(base_.Path())), IsEmpty());
        EXPECT_THAT(FilesBelow(app_), ElementsAre("Vantorell.exe", "Vantorell.ini",
                                                  "Vantorell.lock", "Vantorell.log"));
        EXPECT_TRUE(ReadTestFile(app_ / "Vantorell.exe") == program);
        EXPECT_TRUE(ReadTestFile(app_ / "Vantorell.ini") == settings);
        ExpectSampleInstalled();
        EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines(packageSignatureFails)));
    }
};

TEST_F(EndToEndSelfUpdateTest, SignedCopyTakesOverAndTheNextStartRemovesIt) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    Release(server.Root(), kSigningKey, kBuiltProgram);
    WriteSettings(Https(server));
    // The installed program is a build of an older version.
    WriteTestFile(app_, "Vantorell.exe", BuiltProgramCarrying("1.89"));

    quickExit_ = true;
    ProgramRun run = RunProgram();
    quickExit_ = false;
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    // The copy runs detached: it is done when its update is logged and it has ended.
    const bool done =
        WaitUntil([&] { return LogLines().size() >= 2 && ProcessesRunningFrom(app_).empty(); },
                  kRunTimeout, 50ms);
    ASSERT_TRUE(done) << "the copy did not finish; log lines: " << LogLines().size();
    EXPECT_TRUE(ReadTestFile(app_ / "Vantorell.exe") == ReadTestFile(kBuiltProgram));
    EXPECT_TRUE(fs::exists(app_ / "_Vantorell.exe"));
    EXPECT_FALSE(fs::exists(app_ / "_Vantorell.exe.sig"));
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    ExpectUpdateReport(delivered[0].lines);
    EXPECT_THAT(delivered[0].lines,
                Contains("Ścieżka Vantorell: " + (app_ / "_Vantorell.exe").string()));
    // The old program fetched the package once; the copy did not look for a newer version.
    const auto targets = server.Targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/Vantorell/Vantorell.zip"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/Vantorell/Update.ver"), 1);

    // The next normal start, with no newer version published, removes the copy.
    Release(server.Root(), kSigningKey, kBuiltProgram);
    run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectTheCopyRemoved();
}

TEST_F(EndToEndSelfUpdateTest, CopySignedWithAnotherKeyIsNotStarted) {
    ExpectPackageRefused(
        [&](const fs::path& root) {
            const fs::path keys = fs::path(base_.Path()) / "other-keys";
            Publish({"keygen", "--out", keys.string()});
            ReleaseNewer(root, keys / "signing.pem");
        },
        true);
}

// The copy's own signature is checked as well: here the package as a whole is signed again
// with the trusted key after its copy was changed.
TEST_F(EndToEndSelfUpdateTest, TamperedCopyIsNotStarted) {
    ExpectPackageRefused(
        [&](const fs::path& root) {
            ReleaseNewer(root, kSigningKey);
            // One byte more after signing; the copy's signature is the publisher's.
            const fs::path unpacked = UnpackedPackage(root, fs::path(base_.Path()));
            const fs::path copy = unpacked / "_Vantorell.exe";
            WriteTestFile(unpacked, "_Vantorell.exe", ReadTestFile(copy) + "x");
            ::chmod(copy.c_str(), 0755);
            Repack(root, {{"_Vantorell.exe", copy.string()},
                          {"_Vantorell.exe.sig", (unpacked / "_Vantorell.exe.sig").string()}});
            const fs::path package = root / "Vantorell/Vantorell.zip";
            const auto signature =
                platform::posix::SignFileEd25519(kSigningKey.string(), package.string());
            ASSERT_TRUE(signature);
            WriteTestFile(root, "Vantorell/Vantorell.zip.sig",
                          std::string(signature->begin(), signature->end()));
        },
        false);
}

// Packages changed after the publisher signed them: nothing of them is placed.
TEST_F(EndToEndSelfUpdateTest, PackageWithoutTheCopyIsRefused) {
    ExpectPackageRefused(
        [&](const fs::path& root) {
            ReleaseNewer(root, kSigningKey);
            WriteTestFile(fs::path(base_.Path()), "libextra.so", "a library nobody signed");
            Repack(root, {{"libextra.so", (fs::path(base_.Path()) / "libextra.so").string()}});
        },
        true);
}

TEST_F(EndToEndSelfUpdateTest, PackageWithAFileAddedAfterSigningIsRefused) {
    ExpectPackageRefused(
        [&](const fs::path& root) {
            ReleaseNewer(root, kSigningKey);
            const fs::path unpacked = UnpackedPackage(root, fs::path(base_.Path()));
            WriteTestFile(unpacked, "libextra.so", "a library nobody signed");
            Repack(root, {{"_Vantorell.exe", (unpacked / "_Vantorell.exe").string()},
                          {"_Vantorell.exe.sig", (unpacked / "_Vantorell.exe.sig").string()},
                          {"libextra.so", (unpacked / "libextra.so").string()}});
        },
        true);
}

TEST_F(EndToEndSelfUpdateTest, PackageWithAReplacedSettingsFileIsRefused) {
    ExpectPackageRefused(
        [&](const fs::path& root) {
            ReleaseNewer(root, kSigningKey);
            const fs::path unpacked = UnpackedPackage(root, fs::path(base_.Path()));
            WriteTestFile(unpacked, "Vantorell.ini",
                          "[Main]\r\nUpdateServer=3\r\nUpdateServerHTTP=elsewhere.test\r\n");
            Repack(root, {{"_Vantorell.exe", (unpacked / "_Vantorell.exe").string()},
                          {"_Vantorell.exe.sig", (unpacked / "_Vantorell.exe.sig").string()},
                          {"Vantorell.ini", (unpacked / "Vantorell.ini").string()}});
        },
        true);
}

// ---- the wizard -------------------------------------------------------------------------------

// A virtual X server of the test's own, on a display number it picks itself.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& errors) {
        if (!fs::exists(kXvfb)) return;
        server_.emplace(std::vector<std::string>{kXvfb, "-displayfd", "1", "-nolisten", "tcp",
                                                 "-screen", "0", "1280x1024x24"},
                        errors);
        const std::string number = server_->ReadLine(30s);
        if (!number.empty()) name_ = ":" + number;
    }
    bool Installed() const { return fs::exists(kXvfb); }
    // Empty when the server did not come up.
    const std::string& Name() const { return name_; }

private:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    std::optional<ChildProcess> server_;
    std::string name_;
};

// A person at the wizard on a virtual display, with the add-on installed too: the wizard looks
// for a module whose program is missing. Skipped where Xvfb is not installed.
class EndToEndWizardTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        display_.emplace(fs::path(base_.Path()) / "xvfb.txt");
        if (!display_->Installed())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs the package xvfb); the "
                            "wizard's end-to-end run needs a display";
        ASSERT_FALSE(display_->Name().empty()) << ReadTestFile(fs::path(base_.Path()) / "xvfb.txt");
        Install(kOldAddOnProgram);
    }

    // Starts the program without "task" on the display, clicked through by clicks.
    ProgramRun RunWizard(const std::string& clicks) {
        extraEnvironment_ = {{"DISPLAY", display_->Name()},
                             {"QT_QPA_PLATFORM", "xcb"},
                             {"VANTORELL_TEST_CLICKS", clicks},
                             // The X and font libraries keep their caches until the process ends.
                             {"ASAN_OPTIONS", "detect_leaks=0"}};
        return RunProgram({});
    }

    std::optional<VirtualDisplay> display_;
};

// A person updates with the mouse: the prompt's "&Tak", "&Dalej" on the welcome page and on the
// results, and "&Zakończ" on the closing page.
TEST_F(EndToEndWizardTest, UpdatesWithTheMouseOnAVirtualDisplay) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));

    ProgramRun run = RunWizard("&Tak|&Dalej|&Dalej|&Zakończ");

    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(run.errorOutput, HasSubstr("[test] click &Zakończ"));
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    EXPECT_FALSE(fs::exists(TempDir()));
    auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0].lines, Contains("Program w wersji 1.90 w trybie interaktywnym"));
}

// Every file and folder below folder, relative, a folder's name ending with "/".
std::vector<std::string> EntriesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A person closes the wizard while it downloads ("&Wyjście", then "&Tak"), once the downloads
// have come as far as the add-on's template, which the server never sends: the products'
// folders are as they were, without the folders that the new files would have needed.
TEST_F(EndToEndWizardTest, ClosedDuringTheDownloadLeavesNothingInTheProducts) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    std::optional<fs::path> stalled;  // the add-on's template on the server
    for (const auto& entry : fs::recursive_directory_iterator(server.Root()))
        if (entry.path().filename() == "umowa_o_pracę.txt") stalled = entry.path();
    ASSERT_TRUE(stalled);
    server.StallOn("/" + stalled->lexically_relative(server.Root()).generic_string());
    const std::vector<std::string> mainBefore = EntriesBelow(InstallFolder(kMain));
    const std::vector<std::string> addOnBefore = EntriesBelow(InstallFolder(kAddOn));

    ProgramRun run =
        RunWizard("&Tak|&Dalej|&Dalej|?" + server.StallReached().string() + "|&Wyjście|&Tak");

    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(run.errorOutput, HasSubstr("[test] click &Wyjście\n[test] click &Tak"));
    EXPECT_EQ(EntriesBelow(InstallFolder(kMain)), mainBefore);
    EXPECT_EQ(EntriesBelow(InstallFolder(kAddOn)), addOnBefore);
    EXPECT_THAT(mainBefore, ElementsAre("Lumidor.exe", "stary.txt"));
    EXPECT_FALSE(fs::exists(TempDir()));
}

}  // namespace
}  // namespace vantorell
