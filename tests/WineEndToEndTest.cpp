// The Windows program (build/windows/Vantorell.exe) run under Wine in its unattended mode
// ("task") against real local servers holding a sample product that the publishing tool made.
// Each test gives the program a private copy of Vantorell.exe (its folder holds the settings and
// the log), its own TEMP (the prefix's user environment), the product's registry key and a report
// host. What Windows sees of the installed files (attributes, local last-write times) is read by
// wine-tool.exe inside the same prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BuildConfig.h"
#include "base/Text.h"
#include "platform/posix/Ed25519Signature.h"
#include "platform/posix/IconvCodePage.h"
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
#include "tests/support/Wine.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::product;
using test::ChildProcess;
using test::FtpTestServer;
using test::HttpTestServer;
using test::LocalSeconds;
using test::ReadTestFile;
using test::TestTls;
using test::Wine;
using test::WinePath;
using test::WriteTestFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The private half of the key both builds trust (scripts/build-windows builds the Windows
// program with the test build's public key); empty when none was configured.
const fs::path kSigningKey = test::kTestSigningKey;

// Windows attribute bits.
constexpr unsigned kReadOnly = 1, kHidden = 2, kSystem = 4, kArchive = 32;

std::string BuiltProgram() {
    return test::WindowsProgram("Vantorell.exe");
}

// "YYYY-MM-DD HH:MM:SS" of a moment in local time, as wine-tool stat prints it.
std::string LocalText(std::time_t moment) {
    std::tm parts{};
    ::localtime_r(&moment, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// ---- the fixture -----------------------------------------------------------------------------

class WineEndToEndTest : public ::testing::Test, public SampleRun {
protected:
    // Under Wine the tests ask Windows itself for the installed files' times.
    WineEndToEndTest() : SampleRun("vantorell-wine-e2e", Dates::NotCompared) {}

    void SetUp() override {
        Wine& wine = Wine::Instance();
        MakeFolders(BuiltProgram());
        // The product's key with the customer, no "LastUpdate" yet; TEMP of the test's own.
        const std::string temp = ReplaceAll(WinePath(temp_.string()), "\\", "\\\\");
        const std::string registry =
            "REGEDIT4\r\n\r\n"
            "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\r\n"
            "\"UserID\"=\"" +
            std::string(kUserId) +
            "\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Environment]\r\n"
            "\"TEMP\"=\"" +
            temp + "\"\r\n\"TMP\"=\"" + temp + "\"\r\n";
        WriteTestFile(base(), "setup.reg", registry);
        // The import replaces the key whole, so it can be repeated: Wine's reg has been seen to
        // end with 1 and no message once in a fresh prefix, and the next attempt then succeeds.
        test::WineRun imported;
        for (int attempt = 0; attempt < 3; ++attempt) {
            imported = wine.Run("reg", {"import", WinePath((base() / "setup.reg").string())});
            if (imported.exitCode == 0) break;
        }
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
    }

    void TearDown() override {
        // A program that a failed test left running in the prefix.
        for (pid_t pid : ProgramProcesses({"Vantorell.exe", "_Vantorell.exe"}))
            ::kill(pid, SIGKILL);
    }

    // Vantorell.ini in Windows-1250: server 3, no proxy, both modules selected, in their
    // folders' Windows form.
    void WriteSettings(const ServerChoice& server) const {
        WriteTestFile(app_, "Vantorell.ini", SampleSettings(server, [&](const std::string& module) {
                          return WinePath(InstallFolder(module));
                      }));
    }

    // The HTTPS server as the update server and the report host; its CA trusted by the prefix.
    ServerChoice Https(const HttpTestServer& server) {
        reportHost_ = "localhost:" + std::to_string(server.Port());
        Wine::Instance().AddRootCa(server.CaFile().string());
        return ServerChoice{"HTTP", reportHost_, "", true, std::nullopt};
    }

    test::WineRun RunProgram(const std::vector<std::string>& args = {"task"}) {
        test::WineOptions options;
        options.environment = {{"VANTORELL_REPORT_HOST", reportHost_}};
        if (lockWait_) options.environment.push_back({"VANTORELL_LOCK_WAIT", *lockWait_});
        if (!clicks_.empty()) options.environment.push_back({"VANTORELL_TEST_CLICKS", clicks_});
        // As a scheduled job without a desktop: a box that needs an answer is not shown.
        if (!display_) options.environment.push_back({"DISPLAY", std::nullopt});
        options.timeoutSeconds = 180;
        return Wine::Instance().Run((app_ / "Vantorell.exe").string(), args, options);
    }

    // What to show when a run ended otherwise than expected: its output, the log, and the
    // report a failed run leaves in TempDir (its error lines tell the transfer's own failure).
    std::string Diagnostics(const test::WineRun& run) const {
        std::string text = "output:\n" + run.output + "\nlog:\n";
        for (const auto& line : LogLines()) text += line + "\n";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(TempDir(), error)) {
            if (entry.path().extension() != ".txt") continue;
            text += "report " + entry.path().filename().string() + ":\n";
            for (const auto& line : AnsiLines(entry.path())) text += line + "\n";
        }
        return text;
    }

    // What Windows sees of each file: "<attribute bits> <local last-write time>", or "missing".
    std::vector<std::string> WindowsStat(const std::vector<fs::path>& files) const {
        std::vector<std::string> args{"stat"};
        for (const auto& file : files) args.push_back(WinePath(file.string()));
        const test::WineRun run = Wine::Instance().Run(test::WindowsProgram("wine-tool.exe"), args);
        if (run.exitCode != 0) throw std::runtime_error("wine-tool stat failed: " + run.output);
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    void SetAttributes(unsigned bits, const std::vector<fs::path>& files) const {
        std::vector<std::string> args{"attrib", std::to_string(bits)};
        for (const auto& file : files) args.push_back(WinePath(file.string()));
        const test::WineRun run = Wine::Instance().Run(test::WindowsProgram("wine-tool.exe"), args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    // A value of the product's key as `reg query` shows it ("REG_BINARY 0A1B..."); empty when
    // it is not there.
    static std::string RegistryValue(const std::string& name) {
        const test::WineRun run =
            Wine::Instance().Run("reg", {"query", "HKLM\\SOFTWARE\\ORVANTA\\PXN", "/v", name});
        std::smatch match;
        const std::regex line("\\s" + name + "\\s+(REG_[A-Z]+)\\s+([^\\r\\n]*)");
        return std::regex_search(run.output, match, line) ? match[1].str() + " " + match[2].str()
                                                          : std::string();
    }

    // Linux processes of this prefix's Windows programs with one of these file names.
    std::vector<pid_t> ProgramProcesses(const std::vector<std::string>& names) const {
        std::vector<pid_t> pids;
        const std::string prefix = "WINEPREFIX=" + Wine::Instance().Prefix();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string comm = ReadProcFile(entry.path() / "comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            if (std::find(names.begin(), names.end(), comm) == names.end()) continue;
            const std::string environment = ReadProcFile(entry.path() / "environ");
            if (environment.find(prefix + std::string(1, '\0')) != std::string::npos)
                pids.push_back(std::stoi(pid));
        }
        return pids;
    }

    static std::string ReadProcFile(const fs::path& file) {
        try {
            return ReadTestFile(file);
        } catch (const std::exception&) {
            return {};
        }
    }

    // The lines of a report on a run that updated both modules, with Windows paths.
    void ExpectUpdateReport(const std::vector<std::string>& lines) const {
        test::product::ExpectUpdateReport(lines, WinePath(InstallFolder(kMain)) + "\\",
                                          WinePath(TempDir()) + "\\");
    }

    std::string reportHost_ = "localhost:1";
    std::optional<std::string> lockWait_;
    bool display_ = true;
    std::string clicks_;  // VANTORELL_TEST_CLICKS: the steps of a person at the windows
};

// ---- updates over each channel ---------------------------------------------------------------

// The installed files as Windows sees them: the file the product had keeps its attributes
// (hidden and system here) and gets the index date; new files get archive and their index
// dates; the obsolete file goes although it was hidden. The run reads the customer
// from the registry and stores "LastUpdate" there; a second run finds everything current.
TEST_F(WineEndToEndTest, HttpsUpdateWithWindowsAttributesTimesAndRegistryThenNothingNew) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    SetAttributes(kHidden | kSystem | kArchive, {InstallFolder(kMain) / kOldProgram.name});
    SetAttributes(kHidden | kArchive, {InstallFolder(kMain) / kObsolete.name});

    const test::WineRun run = RunProgram();
    ASSERT_FALSE(run.timedOut) << Diagnostics(run);
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));

    std::vector<fs::path> files;
    std::vector<std::string> expected;
    for (const auto& file : Sample()) {
        files.push_back(InstallFolder(file.module) / file.name);
        const unsigned bits =
            file.name == kOldProgram.name ? kHidden | kSystem | kArchive : kArchive;
        expected.push_back(std::to_string(bits) + " " + LocalText(file.modified));
    }
    EXPECT_EQ(WindowsStat(files), expected);

    // The normal end removes TempDir with the report file; the endpoint got the report, named
    // after the customer the registry holds.
    EXPECT_FALSE(fs::exists(TempDir()));
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0].fileName, MatchesRegex(kReportName));
    ExpectUpdateReport(delivered[0].lines);
    EXPECT_THAT(delivered[0].lines, Contains("Protokol: HTTP"));

    // "LastUpdate": 8 bytes, an OLE Automation date (days since 30 December 1899) of now.
    const std::string lastUpdate = RegistryValue("LastUpdate");
    ASSERT_THAT(lastUpdate, MatchesRegex("REG_BINARY [0-9A-Fa-f]{16}")) << lastUpdate;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] =
            static_cast<unsigned char>(std::stoi(lastUpdate.substr(11 + 2 * i, 2), nullptr, 16));
    double days = 0;
    std::memcpy(&days, bytes, sizeof days);
    const double now = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    EXPECT_LT(std::fabs(days - now), 1.0) << days;
    EXPECT_EQ(RegistryValue("UserID"), std::string("REG_SZ ") + kUserId);

    // The times Windows gave the files are the index dates: the next run finds all current.
    const test::WineRun second = RunProgram();
    ASSERT_EQ(second.exitCode, 0) << Diagnostics(second);
    ExpectFoundCurrent(LogLines());
    EXPECT_EQ(DeliveredReports(server).size(), 1u);
}

// Over FTP (passive): the files come by FTP, the obsolete-file lists over HTTPS, and the report
// goes up by FTP.
TEST_F(WineEndToEndTest, FtpPassiveUpdateUploadsTheReport) {
    FtpTestServer ftp("", kFtpUser, kFtpPassword);
    HttpTestServer https(TestTls::Valid);
    PublishSampleOverFtpAndHttps(ftp.Root(), https.Root(), base());
    ServerChoice choice = Https(https);
    choice.protocol = "FTP";
    choice.ftpHost = ftp.Host();
    WriteSettings(choice);

    const test::WineRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ExpectUpdatedOverFtp(https, ftp, /*passive=*/true);

    const auto report = UploadedReport(ftp.Root());
    ExpectUpdateReport(report);
    EXPECT_THAT(report, Contains("Protokol: FTP"));
    EXPECT_THAT(RegistryValue("LastUpdate"), MatchesRegex("REG_BINARY [0-9A-Fa-f]{16}"));
}

// ---- exit codes ------------------------------------------------------------------------------

// What the scheduled job learns from the exit code when the run cannot update: 1 when the
// update server cannot be reached (the report of the failure still reaches the report host),
// 3 when another run holds the lock (nothing is asked of any server). Nothing is installed.
struct ExitCodeCase {
    const char* name;
    int exitCode;
    bool unreachable;  // the settings name a port nobody listens on
    bool lockHeld;     // a Windows program holds the run's lock
    std::string logLine;
    std::string cause;  // the line after it that names the cause (a pattern); empty: none
};

const ExitCodeCase kExitCodes[] = {
    {"ServerCannotBeReached", 1, true, false,
     "Błąd: Nieokreślony błąd podczas pobierania informacji o wersji programu Vantorell!",
     "Przyczyna: .+ \\(error 12029\\)"},  // WinINet's "cannot connect"
    {"AnotherRunHoldsTheLock", 3, false, true,
     "Błąd: Inna kopia programu Vantorell jest już uruchomiona. Program zostanie zakończony.",
     ""},
};

void PrintTo(const ExitCodeCase& c, std::ostream* out) {
    *out << c.name;
}

class WineEndToEndExitCodeTest : public WineEndToEndTest,
                                 public ::testing::WithParamInterface<ExitCodeCase> {};

TEST_P(WineEndToEndExitCodeTest, EndsWithTheExitCodeAndInstallsNothing) {
    const ExitCodeCase& c = GetParam();
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    ServerChoice choice = Https(server);
    if (c.unreachable) choice.httpHost = "localhost:" + std::to_string(test::FreePort());
    WriteSettings(choice);
    std::optional<ChildProcess> holder;
    if (c.lockHeld) {
        std::vector<test::EnvironmentChange> environment;
        for (const auto& [name, value] : Wine::Instance().Variables())
            environment.push_back({name, value});
        holder.emplace(
            std::vector<std::string>{Wine::kWineLoader, test::WindowsProgram("wine-tool.exe"),
                                     "lock", WinePath(app_ / "Vantorell.lock")},
            base() / "holder.txt", environment);
        ASSERT_EQ(holder->ReadLine(60s), "ready") << ReadTestFile(base() / "holder.txt");
        lockWait_ = "1";
        // On a desktop too: a scheduled run shows no box that waits for a click; the reason
        // goes to the log and to standard error.
    }

    const test::WineRun run = RunProgram();
    ASSERT_EQ(run.exitCode, c.exitCode) << Diagnostics(run);
    ExpectNothingInstalled();
    const auto log = LogLines();
    ASSERT_EQ(log.size(), c.cause.empty() ? 1u : 2u) << Diagnostics(run);
    EXPECT_THAT(log[0],
                MatchesRegex("([0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2} )?" + c.logLine));
    if (!c.cause.empty()) {
        EXPECT_THAT(log[1], MatchesRegex(c.cause));
    }
    const auto delivered = DeliveredReports(server);
    if (c.lockHeld) {
        EXPECT_THAT(run.output, HasSubstr(c.logLine));
        EXPECT_THAT(server.Targets(), IsEmpty());
        EXPECT_FALSE(fs::exists(TempDir()));
    } else {
        ASSERT_EQ(delivered.size(), 1u);
        ASSERT_GE(delivered[0].lines.size(), 2u);
        EXPECT_EQ(delivered[0].lines.end()[-2], c.logLine);
        EXPECT_THAT(delivered[0].lines.back(), MatchesRegex(c.cause));
    }
}

INSTANTIATE_TEST_SUITE_P(WineEndToEnd, WineEndToEndExitCodeTest, ::testing::ValuesIn(kExitCodes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- self-update -----------------------------------------------------------------------------

// The built program as a build of another version: its version resource's "ProductVersion"
// (UTF-16, as long as the built one's) says so.
std::string BuiltProgramCarrying(const std::string& version) {
    auto utf16 = [](const std::string& text) {
        std::string wide;
        for (char c : text) wide += std::string{c, '\0'};
        return wide;
    };
    std::string bytes = ReadTestFile(BuiltProgram());
    const std::string key = utf16("ProductVersion") + std::string(2, '\0');
    const std::string built = utf16(VANTORELL_VERSION_TEXT) + std::string(2, '\0');
    const std::size_t at = bytes.find(key);
    const std::size_t value = at == std::string::npos ? at : bytes.find(built, at + key.size());
    if (value == std::string::npos || value > at + key.size() + 4 ||
        bytes.find(key, at + 1) != std::string::npos || version.size() != 4)
        throw std::runtime_error("the built program does not carry one ProductVersion " +
                                 std::string(VANTORELL_VERSION_TEXT));
    return bytes.replace(value, built.size() - 2, utf16(version));
}

class WineEndToEndSelfUpdateTest : public WineEndToEndTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSigningKey))
            << "the test build trusts no signing key of its own: configure build/test with "
               "-DVANTORELL_SIGNING_KEY=<folder>/signing.pub.pem beside signing.pem, then run "
               "scripts/build-windows (it builds the same key in)";
        WineEndToEndTest::SetUp();
    }

    // The copy has ended when no program of the prefix runs any more.
    bool ProgramsEnded() const {
        return ProgramProcesses({"Vantorell.exe", "_Vantorell.exe", "cmd.exe"}).empty();
    }

    // An older build of the program, offered the built one signed by the server, hands over
    // to its copy: the run ends with 0, and the copy has taken the program file over, updated,
    // logged and ended.
    void HandOverToTheSignedCopy(const HttpTestServer& server) {
        PublishSample(server.Root());
        Release(server.Root(), kSigningKey, BuiltProgram());
        WriteSettings(Https(server));
        WriteTestFile(app_, "Vantorell.exe", BuiltProgramCarrying("1.89"));

        const test::WineRun run = RunProgram();
        ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
        const bool done =
            WaitUntil([&] { return LogLines().size() >= 2 && ProgramsEnded(); }, 180s, 100ms);
        ASSERT_TRUE(done) << "the copy did not finish; " << Diagnostics(run);
        EXPECT_TRUE(ReadTestFile(app_ / "Vantorell.exe") == ReadTestFile(BuiltProgram()));
    }
};

// The old program hands over through "Vantorell.cmd" (ShellExecute, cmd.exe), the signed copy
// takes the program file over, runs the update unattended and reports; the next start of the
// program file removes the hidden copy.
TEST_F(WineEndToEndSelfUpdateTest, SignedCopyTakesOverAndTheNextStartRemovesIt) {
    HttpTestServer server(TestTls::Valid);
    ASSERT_NO_FATAL_FAILURE(HandOverToTheSignedCopy(server));
    const auto attributes =
        WindowsStat({app_ / "Vantorell.exe", app_ / "_Vantorell.exe", app_ / "_Vantorell.exe.sig"});
    EXPECT_THAT(attributes[0], MatchesRegex("32 .*"));  // archive alone
    ASSERT_THAT(attributes[1], MatchesRegex("[0-9]+ .*"));
    EXPECT_TRUE(std::stoul(attributes[1]) & kHidden) << attributes[1];
    EXPECT_EQ(attributes[2], "missing");
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    ExpectUpdateReport(delivered[0].lines);
    EXPECT_THAT(delivered[0].lines,
                Contains("Ścieżka Vantorell: " + WinePath(app_ / "_Vantorell.exe")));
    // The old program fetched the package once; the copy did not look for a newer version.
    const auto targets = server.Targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/Vantorell/Vantorell.zip"), 1);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/Vantorell/Update.ver"), 1);

    // The next start, with no newer version published, removes the copy.
    const test::WineRun next = RunProgram();
    ASSERT_EQ(next.exitCode, 0) << Diagnostics(next);
    ExpectTheCopyRemoved();
}

// A program folder with Polish letters, as a Polish installation names it: cmd.exe reads the
// hand-over file in the console's code page, and the copy still starts, takes over and updates.
class WineEndToEndPolishFolderTest : public WineEndToEndSelfUpdateTest {
protected:
    void SetUp() override {
        app_ = base() / "Orvanta" / "Aktualizacje Księgowość";
        WineEndToEndSelfUpdateTest::SetUp();
    }
};

TEST_F(WineEndToEndPolishFolderTest, TheCopyStartsFromAFolderWithPolishLetters) {
    HttpTestServer server(TestTls::Valid);
    ASSERT_NO_FATAL_FAILURE(HandOverToTheSignedCopy(server));
    ExpectSampleInstalled();
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0].lines,
                Contains("Ścieżka Vantorell: " + WinePath(app_ / "_Vantorell.exe")));
}

// A package announcing 9.99 that the program must not trust: nothing of it is started or stays,
// the program file is the old one, and the run updates the modules itself. When the package
// as a whole fails its signature the log says so; a copy that fails its own check is left
// silently.
struct RefusedCopyCase {
    const char* name;
    bool packageSignatureFails;
    // Turns the released package (in root/Vantorell) into the one the server offers.
    void (*spoil)(const fs::path& root, const fs::path& scratch);
};

// Packs entries as the server's package and signs it again with the trusted key; "Update.ver"
// announces its new size.
void RepackAndSign(const fs::path& root, const std::vector<platform::posix::ZipInput>& entries) {
    const fs::path package = root / "Vantorell/Vantorell.zip";
    fs::remove(package);
    if (!platform::posix::CreateZip(package.string(), entries))
        throw std::runtime_error("cannot write the package");
    const std::string announced = ReadTestFile(root / "Vantorell/Update.ver");
    WriteTestFile(root, "Vantorell/Update.ver",
                  announced.substr(0, announced.find_first_of("\r\n")) + "\r\n" +
                      std::to_string(fs::file_size(package)) + "\r\n");
    const auto signature = platform::posix::SignFileEd25519(kSigningKey.string(), package.string());
    if (!signature) throw std::runtime_error("cannot sign the package");
    WriteTestFile(root, "Vantorell/Vantorell.zip.sig",
                  std::string(signature->begin(), signature->end()));
}

const RefusedCopyCase kRefusedCopies[] = {
    {"SignedWithAnotherKey", true,
     [](const fs::path& root, const fs::path& scratch) {
         const fs::path keys = scratch / "other-keys";
         Publish({"keygen", "--out", keys.string()});
         Publish({"release", "--server", root.string(), "--program",
                  (scratch / "newer/Vantorell.exe").string(), "--key",
                  (keys / "signing.pem").string()});
     }},
    {"UnsignedCopy", false,
     [](const fs::path& root, const fs::path& scratch) {
         const fs::path unpacked = UnpackedPackage(root, scratch);
         RepackAndSign(root, {{"_Vantorell.exe", (unpacked / "_Vantorell.exe").string()}});
     }},
    {"TamperedCopy", false,
     [](const fs::path& root, const fs::path& scratch) {
         const fs::path unpacked = UnpackedPackage(root, scratch);
         WriteTestFile(unpacked, "_Vantorell.exe", ReadTestFile(unpacked / "_Vantorell.exe") + "x");
         RepackAndSign(root, {{"_Vantorell.exe", (unpacked / "_Vantorell.exe").string()},
                              {"_Vantorell.exe.sig", (unpacked / "_Vantorell.exe.sig").string()}});
     }},
};

void PrintTo(const RefusedCopyCase& c, std::ostream* out) {
    *out << c.name;
}

class WineEndToEndRefusedCopyTest : public WineEndToEndSelfUpdateTest,
                                    public ::testing::WithParamInterface<RefusedCopyCase> {};

TEST_P(WineEndToEndRefusedCopyTest, NothingIsStartedAndTheOldProgramStays) {
    const RefusedCopyCase& c = GetParam();
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteTestFile(base() / "newer", "Vantorell.exe", BuiltProgramCarrying("9.99"));
    Release(server.Root(), kSigningKey, base() / "newer/Vantorell.exe");
    c.spoil(server.Root(), base());
    WriteSettings(Https(server));
    const std::string program = ReadTestFile(app_ / "Vantorell.exe");

    const test::WineRun run = RunProgram();
    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(server.Targets(), Contains("/Vantorell/Vantorell.zip"));
    EXPECT_TRUE(ProgramsEnded());
    EXPECT_THAT(FilesBelow(app_),
                ElementsAre("Vantorell.exe", "Vantorell.ini", "Vantorell.lock", "Vantorell.log"));
    EXPECT_TRUE(ReadTestFile(app_ / "Vantorell.exe") == program);
    ExpectSampleInstalled();
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines(c.packageSignatureFails)));
}

INSTANTIATE_TEST_SUITE_P(WineEndToEnd, WineEndToEndRefusedCopyTest,
                         ::testing::ValuesIn(kRefusedCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the desktop ------------------------------------------------------------------------------

// A person at the Windows desktop, started without "task": the prompt's "&Tak", then the wizard's
// windows and dialogs, driven by clicks on their buttons and text typed into their fields
// (VANTORELL_TEST_CLICKS; "#6" is Yes and "#1" is OK in a system box).
class WineDesktopEndToEndTest : public WineEndToEndTest {
protected:
    // The job file that the Task Scheduler of the prefix keeps.
    fs::path JobFile() const {
        return fs::path(Wine::Instance().Prefix()) / "drive_c/windows/tasks/Vantorell.job";
    }
};

// The add-on's program is installed too, so no folder is asked for; "&Dalej" on the welcome page
// and on the results, then "&Zakończ" on the closing page.
TEST_F(WineDesktopEndToEndTest, WizardUpdatesWithTheMouse) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    WriteFileAt(InstallFolder(kAddOn) / "bin/Kadry.exe", "Kadry 3.0", 1700000000);
    clicks_ = "&Tak|&Dalej|&Dalej|&Zakończ";

    const test::WineRun run = RunProgram({});

    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(run.output, HasSubstr("[test] click &Zakończ"));
    ExpectModuleInstalled(kMain);
    EXPECT_THAT(LogLines(), ElementsAreArray(UpdatedLogLines()));
    EXPECT_FALSE(fs::exists(TempDir()));
    const auto delivered = DeliveredReports(server);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_THAT(delivered[0].lines, Contains("Program w wersji 1.90 w trybie interaktywnym"));
    EXPECT_EQ(RegistryValue("LastUpdate").rfind("REG_BINARY ", 0), 0u);
}

// "&Ustawienia": the settings dialog, its proxy dialog (which saves by itself), then "&Zapisz";
// the file is rewritten in the per-module layout with the proxy's password wrapped by the
// system's data protection, and the wizard is left with "&Wyjście" and Yes.
TEST_F(WineDesktopEndToEndTest, SettingsDialogSavesVantorellIni) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    clicks_ =
        "&Tak|&Ustawienia|Usuwanie nieaktualnych plików|Serwer proxy|Ustawienia|"
        "edtAdres=proxy.example.pl|edtPort=3128|Autoryzacja|edtNazwa=jan|edtHaslo=tajne hasło|"
        "&Zapisz|&Zapisz|&Wyjście|#6";

    const test::WineRun run = RunProgram({});

    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    EXPECT_THAT(run.output, HasSubstr("[test] click #6"));
    const std::vector<std::string> ini = AnsiLines(app_ / "Vantorell.ini");
    auto value = [&](const std::string& section, const std::string& key) {
        bool in = false;
        for (const auto& line : ini) {
            if (!line.empty() && line[0] == '[') in = line == "[" + section + "]";
            else if (in && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        }
        return std::string("(missing)");
    };
    EXPECT_EQ(value("Main", "IniVer"), "2");
    EXPECT_EQ(value("Main", "DeleteFiles"), "no");
    EXPECT_EQ(value("Main", "UpdateProtocol"), "HTTP");
    EXPECT_EQ(value("Main", "UpdateServer"), "3");
    EXPECT_EQ(value("Proxy", "UseServer"), "1");
    EXPECT_EQ(value("Proxy", "Adres"), "proxy.example.pl");
    EXPECT_EQ(value("Proxy", "Port"), "3128");
    EXPECT_EQ(value("Proxy", "Autoryzacja"), "1");
    EXPECT_EQ(value("Proxy", "Nazwa"), "jan");
    EXPECT_EQ(value("Proxy", "Haslo").rfind("wrapped:dpapi:", 0), 0u) << value("Proxy", "Haslo");
    EXPECT_EQ(ReadTestFile(app_ / "Vantorell.ini").find("tajne"), std::string::npos);
    EXPECT_EQ(value("0", "ID"), kMain);
    EXPECT_EQ(value("1", "ID"), kAddOn);
    EXPECT_EQ(value("1", "ProgramDirectory"), WinePath(InstallFolder(kAddOn)) + "\\");
    EXPECT_EQ(value("1", "Actualization"), "1");
    ExpectNothingInstalled();
}

// "Ustawienia zadania" in the settings dialog: Monday and Friday at 6:30 under PC01\jan, "&OK",
// and the Task Scheduler's job file holds the job, field by field.
TEST_F(WineDesktopEndToEndTest, TaskDialogMakesTheWeeklyJob) {
    HttpTestServer server(TestTls::Valid);
    PublishSample(server.Root());
    WriteSettings(Https(server));
    fs::remove(JobFile());
    clicks_ =
        "&Tak|&Ustawienia|Ustawienia zadania|Poniedziałek|Piątek|seGodzina=6|seMinuty=30|"
        "edtUser=PC01\\jan|edtPass=tajne|&OK|#1|&Anuluj|&Wyjście|#6";

    const test::WineRun run = RunProgram({});

    ASSERT_EQ(run.exitCode, 0) << Diagnostics(run);
    ASSERT_TRUE(fs::exists(JobFile())) << Diagnostics(run);
    const std::string job = ReadTestFile(JobFile());
    auto word = [&](std::size_t at) {
        if (at + 2 > job.size()) throw std::runtime_error("the job file ends early");
        return static_cast<unsigned>(static_cast<unsigned char>(job[at]) |
                                     static_cast<unsigned char>(job[at + 1]) << 8);
    };
    // The job file's variable part follows its 68-byte fixed part: the running-instance count,
    // then length-prefixed UTF-16 texts (application, parameters, working folder, author,
    // comment), user data, reserved data and the triggers.
    std::size_t at = 68 + 2;
    auto text = [&]() {
        const unsigned length = word(at);
        std::string ascii;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned c = word(at + 2 + 2 * i);
            if (c != 0) ascii += c < 128 ? static_cast<char>(c) : '?';
        }
        at += 2 + 2 * length;
        return ascii;
    };
    EXPECT_EQ(text(), WinePath(app_ / "Vantorell.exe"));
    EXPECT_EQ(text(), "task");
    EXPECT_EQ(text(), WinePath(app_) + "\\");
    text();  // author
    text();  // comment
    at += 2 + word(at);  // user data
    at += 2 + word(at);  // reserved data
    ASSERT_EQ(at, word(22)) << "the fixed part names where the triggers begin";
    ASSERT_EQ(word(at), 1u) << "one trigger";
    const std::size_t t = at + 2;
    EXPECT_EQ(word(t), 48u);                     // cbTriggerSize
    EXPECT_EQ(word(t + 4), 2004u);               // wBeginYear
    EXPECT_EQ(word(t + 6), 7u);                  // wBeginMonth
    EXPECT_EQ(word(t + 8), 25u);                 // wBeginDay
    EXPECT_EQ(word(t + 10), 0u);                 // wEndYear
    EXPECT_EQ(word(t + 16), 6u);                 // wStartHour
    EXPECT_EQ(word(t + 18), 30u);                // wStartMinute
    EXPECT_EQ(word(t + 20) | word(t + 22), 0u);  // MinutesDuration
    EXPECT_EQ(word(t + 24) | word(t + 26), 0u);  // MinutesInterval
    EXPECT_EQ(word(t + 32), 2u);                 // TriggerType: weekly
    EXPECT_EQ(word(t + 36), 1u);                 // WeeksInterval
    EXPECT_EQ(word(t + 38), 34u);                // rgfDaysOfTheWeek: Monday and Friday
    EXPECT_THAT(run.output, HasSubstr("[test] click #1"));
}

}  // namespace
}  // namespace vantorell
