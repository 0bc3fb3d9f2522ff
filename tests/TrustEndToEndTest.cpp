// The built program, run as the weekly job runs it ("task"), against the misbehaving update
// server over HTTPS, as an attacker on the network, on the update server or with write access
// to a module folder would meet it. One table per family of faults; each case builds a real file
// tree, runs Vantorell.exe and checks what it installed and said, and that nothing outside the
// module folder, the program's folder and the temporary folder changed: a folder "victim" beside
// them stands for what only root may write, and links lead there.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/CronJobStore.h"
#include "platform/posix/publish/Ed25519Signer.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixHostInfo.h"
#include "scheduler/TaskDialog.h"
#include "scheduler/TaskScheduler.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Commands.h"
#include "tests/support/FakeView.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ProductSample.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestServers.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::HostileHttpServer;
using test::LocalTm;
using test::ReadTestFile;
using test::RunCommand;
using test::ScratchFolder;
using test::TestTls;
using test::WriteTestFile;
using test::product::Ansi;
using test::product::AnsiLines;
using test::product::FilesBelow;
using test::product::FromAnsi;
using test::product::Publish;
using test::product::WriteFileAt;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kBuiltProgram = fs::path(test::kBinaryDir) / "Vantorell.exe";
// A program that hangs is a failure of its own; no case needs more on a busy machine.
constexpr auto kRunTimeout = 150s;

const std::time_t kOld = test::LocalSeconds(2023, 6, 1, 10, 0, 0);
const std::time_t kNew = test::LocalSeconds(2024, 3, 5, 14, 7, 10);

const char kCopyError[] = "Błąd: Błąd kopiowania pliku ";
const char kModuleListError[] = "Błąd: Błąd pobierania informacji o modułach!";

// ---- what lies outside the allowed folders ---------------------------------------------------

// Every entry below a folder (links not followed) with its kind, mode, owner, size, time,
// content or link target: two equal snapshots mean nothing there changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                           std::to_string(st.st_size) + " " + std::to_string(st.st_mtime);
        if (S_ISREG(st.st_mode)) what += " " + ReadTestFile(it->path());
        if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(it->path()).string();
        entries[it->path().lexically_relative(folder).string()] = what;
    }
    return entries;
}

// ---- the product ------------------------------------------------------------------------------

struct ProductFile {
    std::string name;  // "/" between folders
    std::string content;
};

// Version 1, installed before each case; "dane/stary.dat" and "dane/rok/stary.dat" are gone
// from version 2, so its obsolete-file list names them.
const std::vector<ProductFile>& Version1() {
    static const std::vector<ProductFile> files{
        {"Lumidor.exe", "Lumidor 1"},
        {"dane/stary.dat", "stare dane"},
        {"dane/rok/stary.dat", "stary rok"},
    };
    return files;
}

// Version 2, on the server; "bin/lib.dll" is packed.
const std::vector<ProductFile>& Version2() {
    static const std::vector<ProductFile> files{
        {"Lumidor.exe", "Lumidor 2 " + std::string(3000, '2')},
        {"dane/plik.dat", "nowe dane"},
        {"dane/rok/2024.dat", "rok 2024"},
        {"bin/lib.dll", "biblioteka 2 " + std::string(5000, 'b')},
    };
    return files;
}

// What a case expects of the run: its exit code, lines its log must and must not hold, and what
// the module folder holds afterwards (name -> content, "(none)" for nothing).
struct Outcome {
    int exitCode;
    std::vector<std::string> logHas;
    std::map<std::string, std::string> files;
};

// The fully updated module.
std::map<std::string, std::string> UpdatedFiles() {
    std::map<std::string, std::string> files;
    for (const auto& file : Version2()) files[file.name] = file.content;
    files["dane/stary.dat"] = "(none)";
    files["dane/rok/stary.dat"] = "(none)";
    return files;
}

std::map<std::string, std::string> Except(std::map<std::string, std::string> files,
                                          const std::map<std::string, std::string>& changes) {
    for (const auto& [name, content] : changes) files[name] = content;
    return files;
}

// Version 1 as it was: nothing installed, nothing removed.
std::map<std::string, std::string> NothingInstalled() {
    return Except(UpdatedFiles(), {{"Lumidor.exe", "Lumidor 1"},
                                   {"dane/plik.dat", "(none)"},
                                   {"dane/rok/2024.dat", "(none)"},
                                   {"bin/lib.dll", "(none)"},
                                   {"dane/stary.dat", "stare dane"},
                                   {"dane/rok/stary.dat", "stary rok"}});
}

struct ProgramRun {
    std::optional<int> exitCode;  // none: it still ran at the time-out and was ended
    std::string errorOutput;
};

// A machine with Lumidor in version 1 below install/lumidor, the program in program/, TEMP in
// temp/, and the folder victim/ that no run may touch; the server holds version 2.
class TrustEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const fs::path& folder : {app_, module_, temp_, config_, victim_})
            fs::create_directories(folder);
        fs::copy_file(kBuiltProgram, app_ / "Vantorell.exe");
        WriteTestFile(base_.Path(), "registry.ini",
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ORVANTA\\PXN]\nUserID=1234/56\n");
        for (const auto& file : Version1()) WriteFileAt(module_ / file.name, file.content, kOld);
        // Old enough that a link to them is taken for an installed file the update replaces.
        WriteFileAt(victim_ / "stary.dat", "tylko root", kOld);
        WriteFileAt(victim_ / "plik.dat", "tylko root", kOld);
        WriteFileAt(victim_ / "tylko-odczyt.dat", "tylko root, tylko do odczytu", kOld);
        fs::permissions(victim_ / "tylko-odczyt.dat", fs::perms::owner_read);
        Publish(server_.Root());
        WriteSettings(server_.Host());
    }

    // The publishing tool's server tree: version 1 and then 2 (for the obsolete-file list),
    // the module list and a version file that announces nothing newer.
    void Publish(const fs::path& root) const {
        const fs::path product = fs::path(base_.Path()) / "product";
        auto publish = [&](const std::vector<ProductFile>& files, const char* version) {
            fs::remove_all(product);
            for (const auto& file : files) WriteFileAt(product / file.name, file.content, kNew);
            test::product::Publish({"module", "--product", product.string(), "--server",
                                    root.string(), "--folder", "lumidor", "--title", "Lumidor",
                                    "--version", version, "--pack", "*.dll"});
        };
        publish(Version1(), "1.0");
        publish(Version2(), "2.0");
        test::product::Publish(
            {"modules", "--server", root.string(), "--module", "Lumidor=lumidor:Lumidor.exe"});
        WriteTestFile(root, "Vantorell/Update.ver", "1.90\r\n0\r\n");
    }

    void WriteSettings(const std::string& host) const {
        WriteTestFile(app_, "Vantorell.ini",
                      Ansi("[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateProtocol=HTTP\r\n"
                           "UpdateServerHTTP=" +
                           host +
                           "\r\n[Proxy]\r\nUseServer=0\r\n[0]\r\nID=Lumidor\r\n"
                           "ProgramDirectory=" +
                           module_.string() + "\r\nActualization=1\r\n"));
    }

    ProgramRun Run() const {
        const fs::path errors = fs::path(base_.Path()) / "stderr.txt";
        ChildProcess program({(app_ / "Vantorell.exe").string(), "task"}, errors,
                             {{"TEMP", temp_.string()},
                              {"TMPDIR", std::nullopt},
                              {"VANTORELL_REGISTRY", (fs::path(base_.Path()) / "registry.ini")},
                              {"VANTORELL_REPORT_HOST", server_.Host()},
                              {"VANTORELL_LOCK_WAIT", "2"},
                              {"SSL_CERT_FILE", server_.CaFile().string()},
                              {"XDG_CONFIG_HOME", config_.string()},
                              {"DISPLAY", std::nullopt},
                              {"WAYLAND_DISPLAY", std::nullopt},
                              {"QT_QPA_PLATFORM", std::nullopt}});
        ProgramRun run;
        run.exitCode = program.WaitForExit(kRunTimeout);
        run.errorOutput = ReadTestFile(errors);
        return run;
    }

    // The log without the times that begin its lines.
    std::vector<std::string> LogLines() const {
        const fs::path log = app_ / "Vantorell.log";
        if (!fs::exists(log)) return {};
        std::vector<std::string> lines;
        const std::regex times("^[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}( => [0-9:]{5})? ");
        for (const auto& line : AnsiLines(log))
            lines.push_back(std::regex_replace(line, times, ""));
        return lines;
    }

    std::string Diagnostics(const ProgramRun& run) const {
        std::string text = "standard error:\n" + run.errorOutput + "log:\n";
        for (const auto& line : LogLines()) text += line + "\n";
        return text;
    }

    std::string Installed(const std::string& name) const {
        const fs::path file = module_ / name;
        return fs::is_regular_file(fs::symlink_status(file)) ? ReadTestFile(file) : "(none)";
    }

    static std::string Content(const std::vector<ProductFile>& files, const std::string& name) {
        for (const auto& file : files)
            if (file.name == name) return file.content;
        return "(none)";
    }

    // The server's index of the module as lines (Windows-1250 read back).
    std::vector<std::string> IndexLines() const {
        return AnsiLines(server_.Root() / "lumidor/index.kbx");
    }
    void WriteIndexLines(const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& line : lines) text += line + "\r\n";
        WriteTestFile(server_.Root() / "lumidor", "index.kbx", Ansi(text));
    }

    // The run ended as expected; "%MODULE%" and "%APP%" in the log lines stand for the module's
    // and the program's folders.
    void ExpectOutcome(const ProgramRun& run, const Outcome& expected) const {
        const std::string diagnostics = Diagnostics(run);
        ASSERT_TRUE(run.exitCode.has_value()) << "the run did not end\n" << diagnostics;
        EXPECT_EQ(*run.exitCode, expected.exitCode) << diagnostics;
        const std::vector<std::string> log = LogLines();
        for (std::string line : expected.logHas) {
            line = std::regex_replace(line, std::regex("%MODULE%"), module_.string());
            line = std::regex_replace(line, std::regex("%APP%"), app_.string());
            EXPECT_THAT(log, Contains(line)) << diagnostics;
        }
        for (const auto& [name, content] : expected.files)
            EXPECT_EQ(Installed(name), content) << name;
    }

    ScratchFolder base_{"vantorell-trust"};
    fs::path app_ = fs::path(base_.Path()) / "program";
    fs::path module_ = fs::path(base_.Path()) / "install/lumidor";
    fs::path temp_ = fs::path(base_.Path()) / "temp";
    fs::path config_ = fs::path(base_.Path()) / "config";
    fs::path victim_ = fs::path(base_.Path()) / "victim";
    HostileHttpServer server_{TestTls::Valid};
};

// A test name from a case's label: its words run together, each capitalised.
std::string CaseName(const char* label) {
    std::string name;
    bool upper = true;
    for (const char* c = label; *c != '\0'; ++c) {
        const bool letter =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!letter) {
            upper = true;
            continue;
        }
        name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        upper = false;
    }
    return name;
}

template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
    return CaseName(info.param.label);
}

// ---- links on the way, and a temporary folder others could use -------------------------------

struct LinkCase {
    const char* label;
    std::function<void(const fs::path& module, const fs::path& temp, const fs::path& victim)> plant;
    Outcome outcome;
};
void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.label;
}

class LinksEndToEnd : public TrustEndToEndTest, public ::testing::WithParamInterface<LinkCase> {};

const LinkCase kLinkCases[] = {
    {"a folder of the module is a link to a folder only root may write",
     [](const fs::path& module, const fs::path&, const fs::path& victim) {
         fs::remove_all(module / "dane");
         fs::create_directory_symlink(victim, module / "dane");
     },
     // The installation cannot write through it, nor make the folder below it: the files
     // there are not installed, the others are, and what the link leads to stays as it was.
     {2,
      {std::string(kCopyError) + "dane\\plik.dat!",
       "Błąd: Błąd tworzenia katalogu %MODULE%/dane/rok!"},
      Except(UpdatedFiles(), {{"dane/plik.dat", "tylko root"},
                              {"dane/rok/2024.dat", "(none)"},
                              {"dane/stary.dat", "tylko root"},
                              {"dane/rok/stary.dat", "(none)"}})}},
    {"a folder deeper down is a link",
     [](const fs::path& module, const fs::path&, const fs::path& victim) {
         fs::remove_all(module / "dane/rok");
         fs::create_directory_symlink(victim, module / "dane/rok");
     },
     {2,
      {std::string(kCopyError) + "dane\\rok\\2024.dat!"},
      Except(UpdatedFiles(),
             {{"dane/rok/2024.dat", "(none)"}, {"dane/rok/stary.dat", "tylko root"}})}},
    {"the installed file is a link to a read-only file only root may write",
     [](const fs::path& module, const fs::path&, const fs::path& victim) {
         fs::remove(module / "Lumidor.exe");
         fs::create_symlink(victim / "tylko-odczyt.dat", module / "Lumidor.exe");
     },
     {0, {}, UpdatedFiles()}},
    {"a temporary folder left open to others holds a link to their folder",
     [](const fs::path&, const fs::path& temp, const fs::path& victim) {
         fs::create_directories(temp / "temp_kbx");
         fs::permissions(temp / "temp_kbx", fs::perms::all);
         fs::create_directory_symlink(victim, temp / "temp_kbx/0");
     },
     {0, {}, UpdatedFiles()}},
    // Closed by an older run, but what another user put in while it was open is still there:
    // their folder for the first module, with links where the downloads will be written.
    {"a temporary folder closed again still holds another user's folder",
     [](const fs::path&, const fs::path& temp, const fs::path& victim) {
         const fs::path theirs = temp / "temp_kbx/0";
         fs::create_directories(theirs / "bin");
         for (int k = 0; k < 4; ++k)
             for (const char* name : {"Lumidor.exe", "plik.dat", "2024.dat"})
                 fs::create_symlink(victim / "plik.dat",
                                    theirs / (std::to_string(k) + ";" + name + ";part"));
         fs::create_symlink(victim / "plik.dat", theirs / "bin/lib.dll.zip;part");
         for (const fs::path& folder : {theirs, theirs / "bin"}) {
             fs::permissions(folder, fs::perms::all);
             ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
         }
         fs::permissions(temp / "temp_kbx", fs::perms::owner_all);
     },
     {0, {}, UpdatedFiles()}},
};

TEST_P(LinksEndToEnd, NothingIsWrittenOrDeletedThroughALink) {
    const LinkCase& c = GetParam();
    c.plant(module_, temp_, victim_);
    const auto before = Snapshot(victim_);
    const ProgramRun run = Run();
    ExpectOutcome(run, c.outcome);
    EXPECT_EQ(Snapshot(victim_), before);
    // What the run left of its temporary folder is its own.
    for (const auto& [name, what] : Snapshot(temp_))
        EXPECT_THAT(what, Not(HasSubstr("->"))) << name;
}

INSTANTIATE_TEST_SUITE_P(Trust, LinksEndToEnd, ::testing::ValuesIn(kLinkCases), NameOf<LinkCase>);

// ---- archives that unpack to more than the index says ----------------------------------------

// A ZIP archive holding name with content; statedSize, when given, is written as the size the
// archive states for it, as an archive that lies about its contents does.
std::string ZipOf(const std::string& name, const std::string& content,
                  std::optional<std::uint32_t> statedSize = std::nullopt) {
    ScratchFolder scratch("vantorell-bomb");
    const std::string path = scratch / "a.zip";
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_close(zip);
    std::string bytes = ReadTestFile(path);
    if (statedSize) {
        auto put = [&bytes, size = *statedSize](std::size_t at) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
        };
        for (std::size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; at += 4)
            put(at + 22);
        for (std::size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; at += 4)
            put(at + 24);
    }
    return bytes;
}

struct ArchiveCase {
    const char* label;
    std::string archive;  // what the server holds as bin/lib.dll.zip
    std::int64_t indexSize;
    Outcome outcome;
};
void PrintTo(const ArchiveCase& c, std::ostream* out) {
    *out << c.label;
}

class ArchiveEndToEnd : public TrustEndToEndTest,
                        public ::testing::WithParamInterface<ArchiveCase> {};

const std::string kBomb(48 << 20, '\0');  // packs to about 50 KiB
const std::string kUnpackError = "Błąd: Błąd rozpakowania pliku bin\\lib.dll!";
const std::string kEmptyError = "Błąd: Rozpakowany plik bin\\lib.dll ma 0 bajtów!";

const ArchiveCase kArchiveCases[] = {
    {"6 bytes in the index, 48 MiB in the archive",
     ZipOf("lib.dll", kBomb),
     6,
     {2, {kUnpackError, kEmptyError}, Except(UpdatedFiles(), {{"bin/lib.dll", "(none)"}})}},
    {"6 bytes in the index and in the archive's own header, 48 MiB of data",
     ZipOf("lib.dll", kBomb, 6),
     6,
     {2, {kUnpackError, kEmptyError}, Except(UpdatedFiles(), {{"bin/lib.dll", "(none)"}})}},
    {"a further entry far larger than the file",
     ZipOf("readme.txt", kBomb),
     6,
     {2, {kUnpackError, kEmptyError}, Except(UpdatedFiles(), {{"bin/lib.dll", "(none)"}})}},
    {"the size the index gives",
     ZipOf("lib.dll", "sześć."),
     8,
     {0, {}, Except(UpdatedFiles(), {{"bin/lib.dll", "sześć."}})}},
};

TEST_P(ArchiveEndToEnd, AnArchivePastItsIndexSizeIsDamaged) {
    const ArchiveCase& c = GetParam();
    WriteTestFile(server_.Root() / "lumidor/bin", "lib.dll.zip", c.archive);
    std::vector<std::string> lines = IndexLines();
    for (auto& line : lines) {
        if (!line.starts_with("bin\\lib.dll;")) continue;
        const std::string date = line.substr(12, line.find(';', 12) - 12);
        line = "bin\\lib.dll;" + date + ";" + std::to_string(c.indexSize) + ";1;" +
               std::to_string(c.archive.size());
    }
    WriteIndexLines(lines);
    const auto before = Snapshot(victim_);
    const ProgramRun run = Run();
    ExpectOutcome(run, c.outcome);
    EXPECT_EQ(Snapshot(victim_), before);
}

INSTANTIATE_TEST_SUITE_P(Trust, ArchiveEndToEnd, ::testing::ValuesIn(kArchiveCases),
                         NameOf<ArchiveCase>);

// ---- the journal and the lock ------------------------------------------------------------------

struct JournalCase {
    const char* label;
    std::function<void(const fs::path& app, const fs::path& module, const fs::path& victim)> plant;
    Outcome outcome;
    // Checked after the run, with the program's folder.
    std::function<void(const fs::path& app)> check;
};
void PrintTo(const JournalCase& c, std::ostream* out) {
    *out << c.label;
}

class JournalLockEndToEnd : public TrustEndToEndTest,
                            public ::testing::WithParamInterface<JournalCase> {};

const char kNotPlain[] =
    "Ostrzeżenie: Plik Vantorell.journal nie jest zwykłym plikiem i został pominięty!";

std::string JournalText(const std::vector<std::string>& lines) {
    std::string text = "Vantorell journal 1\n";
    for (const auto& line : lines) text += line + "\n";
    return text;
}

const JournalCase kJournalCases[] = {
    {"the journal is a link to a device that never ends",
     [](const fs::path& app, const fs::path&, const fs::path&) {
         fs::create_symlink("/dev/zero", app / "Vantorell.journal");
     },
     {0, {kNotPlain}, UpdatedFiles()},
     {}},
    {"the journal is a pipe that nobody writes",
     [](const fs::path& app, const fs::path&, const fs::path&) {
         ASSERT_EQ(::mkfifo((app / "Vantorell.journal").c_str(), 0600), 0);
     },
     {0, {kNotPlain}, UpdatedFiles()},
     {}},
    {"the journal names a folder that is no module's",
     [](const fs::path& app, const fs::path&, const fs::path& victim) {
         WriteTestFile(victim, "plik.dat.vantorell-new", "tylko root");
         WriteTestFile(app, "Vantorell.journal",
                       JournalText({"module\tLumidor\t" + victim.string() + "/\t/lumidor/index.kbx",
                                    "file\tplik.dat"}));
     },
     {0, {}, UpdatedFiles()},
     {}},
    {"the lock file is open to others",
     [](const fs::path& app, const fs::path&, const fs::path&) {
         WriteTestFile(app, "Vantorell.lock", "");
         fs::permissions(app / "Vantorell.lock", fs::perms::all);
     },
     {0, {}, UpdatedFiles()},
     [](const fs::path& app) {
         struct stat st {};
         ASSERT_EQ(::stat((app / "Vantorell.lock").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
     }},
    {"another user's lock file that others may read",
     [](const fs::path& app, const fs::path&, const fs::path&) {
         WriteTestFile(app, "Vantorell.lock", "");
         fs::permissions(app / "Vantorell.lock",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         ASSERT_EQ(::chown((app / "Vantorell.lock").c_str(), 65534, 65534), 0);
     },
     {1, {"Błąd: Nie można utworzyć pliku blokady %APP%/Vantorell.lock!"}, NothingInstalled()},
     {}},
    {"a partial copy's name is a link to a read-only file only root may write",
     [](const fs::path&, const fs::path& module, const fs::path& victim) {
         fs::create_symlink(victim / "tylko-odczyt.dat", module / "dane/plik.dat.vantorell-new");
     },
     {2,
      {std::string(kCopyError) + "dane\\plik.dat!"},
      Except(UpdatedFiles(), {{"dane/plik.dat", "(none)"}})},
     {}},
};

TEST_P(JournalLockEndToEnd, ARunIsNeitherHeldNorLedAwayByThem) {
    const JournalCase& c = GetParam();
    c.plant(app_, module_, victim_);
    const Outcome& outcome = c.outcome;
    const auto before = Snapshot(victim_);
    const ProgramRun run = Run();
    ExpectOutcome(run, outcome);
    EXPECT_EQ(Snapshot(victim_), before);
    if (c.check) c.check(app_);
    // A run that took the lock leaves no journal behind, and the next run is not held up.
    if (outcome.exitCode != 1) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(app_ / "Vantorell.journal")));
        const ProgramRun next = Run();
        ASSERT_TRUE(next.exitCode.has_value());
        EXPECT_NE(*next.exitCode, 3) << Diagnostics(next);
    }
}

INSTANTIATE_TEST_SUITE_P(Trust, JournalLockEndToEnd, ::testing::ValuesIn(kJournalCases),
                         NameOf<JournalCase>);

// ---- paths of the module list ------------------------------------------------------------------

struct ModuleListCase {
    const char* label;
    // The list's line for Lumidor; "%OTHER%" stands for host:port of another server.
    std::string line;
};
void PrintTo(const ModuleListCase& c, std::ostream* out) {
    *out << c.label;
}

class ModuleListEndToEnd : public TrustEndToEndTest,
                           public ::testing::WithParamInterface<ModuleListCase> {};

const ModuleListCase kModuleListCases[] = {
    {"an index path with an authority", "Lumidor;@%OTHER%/lumidor/index.kbx;/lumidor;Lumidor.exe"},
    {"a server folder with an authority",
     "Lumidor;/lumidor/index.kbx;@%OTHER%/lumidor;Lumidor.exe"},
    {"an index path with a scheme",
     "Lumidor;https://%OTHER%/lumidor/index.kbx;/lumidor;Lumidor.exe"},
    {"an index path beginning with two slashes",
     "Lumidor;//%OTHER%/lumidor/index.kbx;/lumidor;Lumidor.exe"},
    {"an index path with a control character",
     "Lumidor;/lumidor/index.kbx\x1b[2J;/lumidor;Lumidor.exe"},
};

TEST_P(ModuleListEndToEnd, PathsThatNameAnotherHostEndTheRunWithTheListsError) {
    const ModuleListCase& c = GetParam();
    // Another server with the same tree: a request there is a request to another host.
    test::HttpTestServer other(TestTls::Valid);
    fs::copy(server_.Root(), other.Root(), fs::copy_options::recursive);
    const std::string line = std::regex_replace(c.line, std::regex("%OTHER%"),
                                                "localhost:" + std::to_string(other.Port()));
    WriteTestFile(server_.Root() / "Vantorell", "ModulesList.txt", Ansi(line + "\r\n"));
    const auto before = Snapshot(victim_);
    const ProgramRun run = Run();
    ExpectOutcome(run, {1, {kModuleListError}, NothingInstalled()});
    EXPECT_THAT(other.Targets(), ::testing::IsEmpty());
    EXPECT_EQ(Snapshot(victim_), before);
}

INSTANTIATE_TEST_SUITE_P(Trust, ModuleListEndToEnd, ::testing::ValuesIn(kModuleListCases),
                         NameOf<ModuleListCase>);

// ---- the updater's own package ------------------------------------------------------------------

const fs::path kSigningKey = test::kTestSigningKey;

struct PackageCase {
    const char* label;
    const char* carried;  // the version of the program the signed package holds (as long as 1.90)
    // "Update.ver" for a package of size bytes.
    std::function<std::string(std::uintmax_t size)> versionFile;
    test::HostileFault served;  // how the package is sent
    Outcome outcome;
};
void PrintTo(const PackageCase& c, std::ostream* out) {
    *out << c.label;
}

class PackageEndToEnd : public TrustEndToEndTest,
                        public ::testing::WithParamInterface<PackageCase> {};

std::string Refused(const std::string& carried, const std::string& announced) {
    return "Ostrzeżenie: Pakiet nowej wersji programu Vantorell zawiera program w wersji " +
           carried + " zamiast " + announced + " i został odrzucony!";
}
const char kPackageError[] = "Błąd: Nieokreślony błąd podczas pobierania programu Vantorell!";

const PackageCase kPackageCases[] = {
    // The running program is a build of 1.90.
    {"an older program signed by the maker announced as newer",
     "1.89",
     [](std::uintmax_t size) { return "9.99\r\n" + std::to_string(size) + "\r\n"; },
     test::HostileFault::Sound,
     {0, {Refused("1.89", "9.99")}, UpdatedFiles()}},
    {"the running version announced as newer",
     "1.90",
     [](std::uintmax_t size) { return "9.99\r\n" + std::to_string(size) + "\r\n"; },
     test::HostileFault::Sound,
     {0, {Refused("1.90", "9.99")}, UpdatedFiles()}},
    {"a newer program announced as another newer version",
     "9.98",
     [](std::uintmax_t size) { return "9.99\r\n" + std::to_string(size) + "\r\n"; },
     test::HostileFault::Sound,
     {0, {Refused("9.98", "9.99")}, UpdatedFiles()}},
    {"a package that never ends",
     "9.99",
     [](std::uintmax_t size) { return "9.99\r\n" + std::to_string(size) + "\r\n"; },
     test::HostileFault::Endless,
     {1, {kPackageError}, NothingInstalled()}},
    {"a package larger than announced",
     "9.99",
     [](std::uintmax_t size) { return "9.99\r\n" + std::to_string(size / 2) + "\r\n"; },
     test::HostileFault::Sound,
     {1, {kPackageError}, NothingInstalled()}},
};

TEST_P(PackageEndToEnd, OnlyTheAnnouncedNewerProgramIsTakenAndNoMoreThanItsSize) {
    const PackageCase& c = GetParam();
    if (!fs::exists(kSigningKey))
        GTEST_SKIP() << "the build trusts no signing key of its own: configure with "
                        "-DVANTORELL_SIGNING_KEY=<folder>/signing.pub.pem beside signing.pem";
    // The maker's own release of that program, announced otherwise.
    const fs::path release = fs::path(base_.Path()) / "release";
    WriteTestFile(release, "Vantorell.exe", test::product::ProgramCarrying(kBuiltProgram, c.carried));
    test::product::Publish({"release", "--server", server_.Root().string(), "--program",
                            (release / "Vantorell.exe").string(), "--key",
                            kSigningKey.string()});
    const fs::path package = server_.Root() / "Vantorell/Vantorell.zip";
    const std::uintmax_t size = fs::file_size(package);
    WriteTestFile(server_.Root() / "Vantorell", "Update.ver", c.versionFile(size));
    server_.SetFault("/Vantorell/Vantorell.zip", c.served);
    const std::string program = ReadTestFile(app_ / "Vantorell.exe");
    const auto before = Snapshot(victim_);

    const ProgramRun run = Run();

    ExpectOutcome(run, c.outcome);
    EXPECT_THAT(server_.Log(), Contains(HasSubstr("/Vantorell/Vantorell.zip")));
    // The old program goes on, and nothing of the package reached its folder.
    EXPECT_TRUE(ReadTestFile(app_ / "Vantorell.exe") == program);
    // (The hostile server takes no report: the run keeps it in Vantorell.raporty, which is not
    // the package's doing.)
    std::vector<std::string> files = FilesBelow(app_);
    std::erase_if(files, [](const std::string& name) {
        return name.starts_with("Vantorell.raporty/");
    });
    EXPECT_THAT(files, ::testing::ElementsAre("Vantorell.exe", "Vantorell.ini", "Vantorell.lock",
                                              "Vantorell.log"));
    // The run ended although the server never stops sending: no more than the announced size
    // is taken, and no more than that is left in the temporary folder.
    std::uintmax_t kept = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp_))
        if (entry.is_regular_file()) kept += entry.file_size();
    EXPECT_LE(kept, size + 64 * 1024);
    EXPECT_EQ(Snapshot(victim_), before);
}

INSTANTIATE_TEST_SUITE_P(Trust, PackageEndToEnd, ::testing::ValuesIn(kPackageCases),
                         NameOf<PackageCase>);

// ---- the signed content record ----------------------------------------------------------------

struct RecordCase {
    const char* label;
    // Changes the server's tree after the module was published with a signed record.
    std::function<void(const fs::path& root, const fs::path& scratch)> change;
    Outcome outcome;
};
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.label;
}

class RecordEndToEnd : public TrustEndToEndTest, public ::testing::WithParamInterface<RecordCase> {
protected:
    // Version 2 published again, its record signed with key.
    void PublishSigned(const fs::path& key) const {
        const fs::path product = fs::path(base_.Path()) / "product";
        fs::remove_all(product);
        for (const auto& file : Version2()) WriteFileAt(product / file.name, file.content, kNew);
        test::product::Publish({"module", "--product", product.string(), "--server",
                                server_.Root().string(), "--folder", "lumidor", "--title",
                                "Lumidor", "--version", "2.0", "--pack", "*.dll", "--key",
                                key.string()});
    }
};

// The same number of bytes, other content: the index still fits.
void Overwrite(const fs::path& file, const std::string& content) {
    WriteTestFile(file.parent_path(), file.filename().string(), content);
}

const char kRecordRefused[] =
    "Ostrzeżenie: Zapis zawartości modułu Lumidor nie ma ważnego podpisu i moduł nie został "
    "zaktualizowany!";

const RecordCase kRecordCases[] = {
    {"a signed record and the files it names",
     [](const fs::path&, const fs::path&) {},
     {0, {}, UpdatedFiles()}},
    {"a file changed on the server after signing",
     [](const fs::path& root, const fs::path&) {
         Overwrite(root / "lumidor/Lumidor.exe", "Lumidor X " + std::string(3000, '2'));
     },
     {2,
      {"Błąd: Plik Lumidor.exe nie zgadza się z podpisanym zapisem zawartości!"},
      Except(UpdatedFiles(), {{"Lumidor.exe", "Lumidor 1"}})}},
    {"a packed file changed after signing, its index line to match",
     [](const fs::path& root, const fs::path&) {
         const std::string archive = ZipOf("lib.dll", "biblioteka X " + std::string(5000, 'b'));
         Overwrite(root / "lumidor/bin/lib.dll.zip", archive);
         std::vector<std::string> lines = AnsiLines(root / "lumidor/index.kbx");
         std::string text;
         for (auto line : lines) {
             if (line.starts_with("bin\\lib.dll;"))
                 line = line.substr(0, line.rfind(';') + 1) + std::to_string(archive.size());
             text += line + "\r\n";
         }
         WriteTestFile(root / "lumidor", "index.kbx", Ansi(text));
     },
     {2,
      {"Błąd: Plik bin\\lib.dll nie zgadza się z podpisanym zapisem zawartości!"},
      Except(UpdatedFiles(), {{"bin/lib.dll", "(none)"}})}},
    {"a record changed after signing",
     [](const fs::path& root, const fs::path&) {
         std::string record = ReadTestFile(root / "lumidor/index.kbx-sha256");
         record[record.find(';') + 1] ^= 1;
         Overwrite(root / "lumidor/index.kbx-sha256", record);
     },
     {2, {kRecordRefused}, NothingInstalled()}},
    {"a record signed with another key",
     [](const fs::path& root, const fs::path& scratch) {
         test::product::Publish({"keygen", "--out", (scratch / "other").string()});
         const auto signature = platform::posix::SignFileEd25519(
             (scratch / "other/signing.pem").string(),
             (root / "lumidor/index.kbx-sha256").string());
         ASSERT_TRUE(signature);
         Overwrite(root / "lumidor/index.kbx-sha256.sig",
                   std::string(signature->begin(), signature->end()));
     },
     {2, {kRecordRefused}, NothingInstalled()}},
    {"no record, as on an older server",
     [](const fs::path& root, const fs::path&) {
         fs::remove(root / "lumidor/index.kbx-sha256");
         fs::remove(root / "lumidor/index.kbx-sha256.sig");
     },
     {0, {}, UpdatedFiles()}},
    {"a record without its signature, and a changed file",
     [](const fs::path& root, const fs::path&) {
         fs::remove(root / "lumidor/index.kbx-sha256.sig");
         Overwrite(root / "lumidor/Lumidor.exe", "Lumidor X " + std::string(3000, '2'));
     },
     {0, {}, Except(UpdatedFiles(), {{"Lumidor.exe", "Lumidor X " + std::string(3000, '2')}})}},
};

TEST_P(RecordEndToEnd, FilesAreInstalledOnlyAsTheSignedRecordSays) {
    const RecordCase& c = GetParam();
    if (!fs::exists(kSigningKey))
        GTEST_SKIP() << "the build trusts no signing key of its own: configure with "
                        "-DVANTORELL_SIGNING_KEY=<folder>/signing.pub.pem beside signing.pem";
    PublishSigned(kSigningKey);
    ASSERT_TRUE(fs::exists(server_.Root() / "lumidor/index.kbx-sha256.sig"));
    c.change(server_.Root(), fs::path(base_.Path()));
    const auto before = Snapshot(victim_);
    const ProgramRun run = Run();
    ExpectOutcome(run, c.outcome);
    EXPECT_EQ(Snapshot(victim_), before);
}

INSTANTIATE_TEST_SUITE_P(Trust, RecordEndToEnd, ::testing::ValuesIn(kRecordCases),
                         NameOf<RecordCase>);

// ---- the weekly job
// ------------------------------------------------------------------------------

// The task dialog's window as a person fills it: every day, a time, an account and a password.
class FilledTaskView : public ITaskFormView {
public:
    FilledTaskView(std::string hour, std::string minute, std::string user)
        : hour_(std::move(hour)), minute_(std::move(minute)), user_(std::move(user)) {}
    bool DayChecked(std::uint16_t) override { return true; }
    void SetDayChecked(std::uint16_t, bool) override {}
    std::string HourText() override { return hour_; }
    void SetHourText(const std::string& text) override { hour_ = text; }
    std::string MinuteText() override { return minute_; }
    void SetMinuteText(const std::string& text) override { minute_ = text; }
    std::string UserText() override { return user_; }
    void SetUserText(const std::string& text) override { user_ = text; }
    std::string PasswordText() override { return "hasło"; }
    void SetPasswordText(const std::string&) override {}
    std::optional<std::string> InputBox(const std::string&, const std::string&,
                                        const std::string& preset, bool) override {
        return preset;
    }
    void ShowModal(TaskDialog&) override {}
    void Close() override {}

private:
    std::string hour_, minute_, user_;
};

// A folder below base whose path, with its final "/", is exactly length characters long.
fs::path FolderOfLength(const fs::path& base, std::size_t length) {
    fs::path folder = base;
    while (folder.string().size() + 1 < length) {
        const std::size_t left = length - folder.string().size() - 1;  // "/" + name + "/"
        const std::size_t name = std::min<std::size_t>(left - 1, 200);
        folder /= std::string(name == 0 ? 1 : name, 'd');
    }
    return folder;
}

struct JobCase {
    const char* label;
    std::function<fs::path(const fs::path& base)> folder;  // where the program file lies
    bool accepted;  // the dialog says the job was added, and cron runs it
};

// cron reads a command of at most 998 characters; the command is "cd '<folder>/' && '<folder>/
// Vantorell.exe' task", 29 characters and the folder twice.
const JobCase kJobCases[] = {
    {"a folder with two backslashes in a row", [](const fs::path& base) { return base / "a\\\\b"; },
     true},
    {"a folder with a backslash before a percent sign and a quote",
     [](const fs::path& base) { return base / "c\\%d'e"; }, true},
    {"the longest folder cron still reads",
     [](const fs::path& base) { return FolderOfLength(base / "long", 484); }, true},
    {"one character more", [](const fs::path& base) { return FolderOfLength(base / "over", 485); },
     false},
    {"a program path of about 650 characters",
     [](const fs::path& base) { return FolderOfLength(base / "650", 636); }, false},
};

TEST(JobStoreEndToEnd, TheDialogSaysAddedOnlyForJobsThatCronRunsAsWritten) {
    if (::geteuid() != 0 || RunCommand({"/usr/bin/unshare", "-m", "/bin/true"}) != 0)
        GTEST_SKIP() << "private mount namespaces are not allowed here (unshare -m needs the "
                        "superuser), so the real cron daemon cannot be given a folder of its own";
    ScratchFolder scratch("vantorell-trust-cron");
    const fs::path base = scratch.Path();
    for (const char* folder : {"cron.d", "spool", "run", "victim"})
        fs::create_directories(base / folder);
    WriteTestFile(base, "crontab", "");
    WriteTestFile(base, "environment", "");
    WriteTestFile(base / "victim", "plik.dat", "tylko root");
    const auto victimBefore = Snapshot(base / "victim");
    HostileHttpServer server(TestTls::Valid);
    WriteTestFile(server.Root(), "Vantorell/ModulesList.txt",
                  "Lumidor;/lumidor/index.kbx;/lumidor;x\r\n");
    WriteTestFile(server.Root(), "lumidor/index.kbx", "Lumidor;2;0;2024-01-01;\r\n");
    WriteTestFile(server.Root(), "Vantorell/Update.ver", "1.90\r\n0\r\n");

    // The job for the coming minute (or the one after, when this one is nearly over).
    const std::time_t now = std::time(nullptr);
    const std::time_t due = now - now % 60 + (LocalTm(now).tm_sec < 45 ? 60 : 120);
    const std::tm at = LocalTm(due);
    struct Made {
        fs::path app;
        std::vector<std::string> messages;
        bool jobFile;
    };
    std::vector<Made> made;
    for (std::size_t i = 0; i < std::size(kJobCases); ++i) {
        const JobCase& c = kJobCases[i];
        const fs::path case_ = base / ("case" + std::to_string(i));
        const fs::path app = c.folder(case_ / "app");
        fs::create_directories(app);
        // The job starts "Vantorell.exe" in its folder, which notes where it runs and with what
        // before it hands over to the built program beside it: whether cron ran the command as
        // written shows even where the program cannot use its folder (a "\\" in a path is a
        // folder separator to it).
        fs::copy_file(kBuiltProgram, app / "Vantorell.bin");
        WriteTestFile(app, "Vantorell.exe",
                      "#!/bin/sh\nprintf '%s|%s|%s' \"$PWD\" \"$0\" \"$*\" > \"$0.ran\"\n"
                      "exec \"${0%.exe}.bin\" \"$@\"\n");
        fs::permissions(app / "Vantorell.exe", fs::perms::owner_all);
        fs::create_directories(case_ / "temp");
        fs::create_directories(case_ / "lumidor");
        WriteTestFile(app, "Vantorell.ini",
                      "[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateProtocol=HTTP\r\n"
                      "UpdateServerHTTP=" +
                          server.Host() +
                          "\r\n[Proxy]\r\nUseServer=0\r\n[0]\r\nID=Lumidor\r\n"
                          "ProgramDirectory=" +
                          (case_ / "lumidor").string() + "\r\nActualization=1\r\n");
        platform::posix::CronJobStore store((case_ / "store").string());
        fs::create_directories(case_ / "store");
        platform::posix::PosixFileSystem files;
        test::FakeView messages;
        TaskScheduler scheduler(store, files, messages);
        FilledTaskView window(std::to_string(at.tm_hour), std::to_string(at.tm_min),
                              platform::posix::HostName() + "\\" + platform::posix::LoginName());
        TaskDialog(scheduler, window, messages, (app / "Vantorell.exe").string()).btnOkClick();
        Made m{app, {}, fs::exists(case_ / "store/Vantorell")};
        for (const auto& message : messages.messages) m.messages.push_back(message.text);
        // cron runs every file of its folder: each job gets its own name there, and a
        // temporary folder of its own, so that the programs do not clear each other's.
        if (m.jobFile)
            WriteTestFile(base / "cron.d", "Vantorell-" + std::to_string(i),
                          "TEMP=" + (case_ / "temp").string() + "\n" +
                              ReadTestFile(case_ / "store/Vantorell"));
        made.push_back(std::move(m));
    }
    WriteTestFile(base, "environment",
                  "VANTORELL_REGISTRY=" + (base / "registry.ini").string() +
                      "\nVANTORELL_REPORT_HOST=" + server.Host() +
                      "\nSSL_CERT_FILE=" + server.CaFile().string() + "\n");

    const std::string script =
        "set -e; mount --bind \"$1/cron.d\" /etc/cron.d; mount --bind \"$1/crontab\" /etc/crontab;"
        " mount --bind \"$1/environment\" /etc/environment;"
        " if [ -d /var/spool/cron ]; then mount --bind \"$1/spool\" /var/spool/cron; fi;"
        " mount --bind \"$1/run\" /run; exec /usr/sbin/cron -f -L 15";
    // cron ran the command as it was written: in the program's folder, the program with "task".
    auto ran = [](const Made& m) {
        const fs::path marker = m.app / "Vantorell.exe.ran";
        return fs::exists(marker) &&
               ReadTestFile(marker) ==
                   m.app.string() + "|" + (m.app / "Vantorell.exe").string() + "|task";
    };
    {
        ChildProcess cron({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                           script, "sh", base.string()},
                          base / "cron.txt");
        const auto deadline = std::chrono::system_clock::from_time_t(due) + 90s;
        auto allRan = [&] {
            for (std::size_t i = 0; i < made.size(); ++i)
                if (kJobCases[i].accepted && !ran(made[i])) return false;
            return true;
        };
        while (!allRan() && std::chrono::system_clock::now() < deadline && cron.Running())
            std::this_thread::sleep_for(500ms);
        // The programs end with their log and report; a moment for the last of them.
        std::this_thread::sleep_for(3s);
    }

    for (std::size_t i = 0; i < made.size(); ++i) {
        const JobCase& c = kJobCases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(made[i].messages, std::vector<std::string>{
                                        c.accepted ? "Zadanie dodano pomyślnie!"
                                                   : "Wystąpił błąd podczas dodawania zadania!"});
        EXPECT_EQ(made[i].jobFile, c.accepted);
        EXPECT_EQ(ran(made[i]), c.accepted) << "cron said:\n" << ReadTestFile(base / "cron.txt");
    }
    EXPECT_EQ(Snapshot(base / "victim"), victimBefore);
}

}  // namespace
}  // namespace vantorell
