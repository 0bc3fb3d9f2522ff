/*
 * Tests for the start-up steps. They cover how the command line chooses the mode, how the version
 * text is parsed and shown, how the customer ID is read from the registry, and how the private
 * temporary folder is set up with its refusals and repairs. They also cover the whole RunStartup
 * sequence. Fakes in RunRig stand in for the registry, the environment, the file system and the
 * HTTP client, and DiskRig is used where real folder permissions and links matter.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/Startup.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "tests/support/DiskRig.h"
#include "tests/support/RunRig.h"
#include "transfer/Server.h"

namespace vantorell {
namespace {

using test::RunRig;
namespace stdfs = std::filesystem;

TEST(CommandLine, FirstTwoWordsDecideTheMode) {
    struct Case {
        std::vector<std::string> params;
        bool interactive, selfUpdate, debug, upd;
    };
    // Only the first two words count. TASK in any case makes a run non-interactive. upd counts
    // only in lowercase and only as the first word. selfupdate matches in any case in either word,
    // and it too makes the run non-interactive. Debug counts only as the first word. A third or
    // fourth word changes nothing.
    const Case cases[] = {
        {{}, true, false, false, false},
        {{"TASK"}, false, false, false, false},
        {{"upd", "task"}, false, false, false, true},
        {{"upd"}, true, false, false, true},
        {{"UPD"}, true, false, false, false},
        {{"x", "Upd"}, true, false, false, false},
        {{"selfupdate", "task"}, false, true, false, false},
        {{"x", "SelfUpdate"}, false, true, false, false},
        {{"Debug", "task"}, false, false, true, false},
        {{"a", "b", "debug"}, true, false, false, false},
        {{"a", "b", "task", "upd"}, true, false, false, false},
    };
    for (const Case& c : cases) {
        RunContext run;
        run.Params = c.params;
        ReadCommandLine(run);
        const std::string words = ::testing::PrintToString(c.params);
        EXPECT_EQ(run.InteractiveMode, c.interactive) << words;
        EXPECT_EQ(run.SelfUpdateMode, c.selfUpdate) << words;
        EXPECT_EQ(run.DebugMode, c.debug) << words;
        // HasUpdWord is checked alone, because upd does not change the interactive flag.
        EXPECT_EQ(HasUpdWord(run), c.upd) << words;
        // A start that neither a job nor the self-update made does not wait for the run lock.
        EXPECT_EQ(StartedByPerson(run), c.interactive && !c.upd) << words;
    }
}

TEST(OwnVersion, ConversionAndTwoDecimals) {
    struct Case {
        const char* text;
        double number;
        const char* shown;
    };
    // Only plain decimal text with a dot is accepted. Empty text, letters, a comma, a second dot,
    // or too many digits each fall back to 1, and the shown form always has two decimals.
    const Case cases[] = {
        {"1.90", 1.9, "1.90"},   {"1.9", 1.9, "1.90"},
        {"2", 2, "2.00"},        {"0", 0, "0.00"},
        {"10.5", 10.5, "10.50"}, {"", 1, "1.00"},
        {"abc", 1, "1.00"},      {"1,90", 1, "1.00"},
        {"1.90.0", 1, "1.00"},   {"12345678901234567890", 1, "1.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramVersionNumber(c.text), c.number) << c.text;
        EXPECT_EQ(FormatProgramVersion(ProgramVersionNumber(c.text)), c.shown) << c.text;
    }
    // Rounding to two decimals takes 0.999 up to 1.00.
    EXPECT_EQ(FormatProgramVersion(0.999), "1.00");
}

TEST(CustomerId, FirstSlashBecomesADash) {
    struct Case {
        std::optional<std::string> stored;
        bool fails;
        const char* expected;
    };
    // Only the first slash becomes a dash, so 1234/56/78 gives 1234-56/78. A missing value, an
    // empty value or a failed registry read all give 9999-99.
    const Case cases[] = {
        {"1234/56/78", false, "1234-56/78"}, {"1234", false, "1234"},
        {std::nullopt, false, "9999-99"},    {"", false, "9999-99"},
        {"1234/56", true, "9999-99"},
    };
    for (const Case& c : cases) {
        RunRig rig;
        if (c.stored) rig.registry.strings["SOFTWARE\\ORVANTA\\PXN|UserID"] = *c.stored;
        rig.registry.throwOnRead = c.fails;
        ReadUserID(rig.run);
        EXPECT_EQ(rig.run.UserID, c.expected);
    }
}

// Fixture whose helper checks that a failed temp setup ends a non-interactive run with the failure
// code and one last error line.
class TempDirTest : public ::testing::Test {
protected:
    RunRig rig;
    RunContext& run = rig.run;

    void ExpectTempError() {
        // Non-interactive, so that the error ends the run with ProgramEnd instead of showing a
        // message.
        run.InteractiveMode = false;
        try {
            SetupTempDir(run);
            FAIL() << "the run goes on";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.exitCode(), kExitFailure);
        }
        EXPECT_TRUE(run.RunFailed);
        ASSERT_FALSE(run.ErrorLines.empty());
        EXPECT_EQ(run.ErrorLines.back(), "Błąd: Błąd tworzenia katalogu TEMP");
    }
};

TEST_F(TempDirTest, TempWithEitherSeparatorGivesAPrivateFolderBelowIt) {
    // The same folder results whether TEMP uses backslashes or slashes, with or without a closing
    // separator. A private subfolder is appended, and it is created with owner-only permissions
    // (0700).
    for (const char* temp : {"\\home\\jan\\tmp", "/home/jan/tmp/"}) {
        RunRig r;
        r.env.variables["TEMP"] = temp;
        // WINDIR is set as well, and it must be ignored while TEMP is present.
        r.env.variables["WINDIR"] = "C:\\Windows";
        SetupTempDir(r.run);
        EXPECT_EQ(r.run.TempDir, "\\home\\jan\\tmp\\temp_kbx\\");
        const auto real = r.fs.Real(r.run.TempDir);
        EXPECT_TRUE(stdfs::is_directory(real));
        EXPECT_EQ(stdfs::status(real).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    }
}

TEST_F(TempDirTest, WindowsFolderWhenTempIsUnset) {
    rig.env.variables["WINDIR"] = "C:\\Windows";
    SetupTempDir(run);
    // With no TEMP, the folder becomes WINDIR's Temp with the private subfolder below it.
    EXPECT_EQ(run.TempDir, "C:\\Windows\\Temp\\temp_kbx\\");
    EXPECT_TRUE(stdfs::is_directory(rig.fs.Real("C:\\Windows\\Temp\\temp_kbx")));
}

TEST_F(TempDirTest, NoFolderAtAllEndsTheRun) {
    ExpectTempError();
    // With neither TEMP nor WINDIR, the run ends, and TempDir stays empty.
    EXPECT_EQ(run.TempDir, "");  // no folder for a report file, not even the working folder
}

// The real folder below a real TEMP: a link or another user's folder is refused and nothing is
// written into or through it (the failure's report included); this user's own folder left open
// to others is closed again and used.
TEST(PrivateTempDir, RefusedFoldersReceiveNothingAndAnOwnOpenFolderIsRepaired) {
    enum class Kind { Link, Foreign, OwnOpen };
    struct Case {
        const char* name;
        Kind kind;
        bool refused;
    };
    const Case cases[] = {
        {"link to a folder", Kind::Link, true},
        {"folder of another user", Kind::Foreign, true},
        {"own folder open to others", Kind::OwnOpen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can hand a folder to another user.
        if (c.kind == Kind::Foreign && ::geteuid() != 0) continue;
        // Each case runs on its own real disk tree, with the program file in prog/ so that the log
        // is written next to it.
        test::DiskRig rig;
        RunContext& run = rig.run;
        const std::string temp = rig.root / "tmp";
        const std::string folder = temp + "/temp_kbx";
        const std::string target = rig.root / "target";
        stdfs::create_directories(temp);
        stdfs::create_directories(target);
        stdfs::create_directories(rig.root / "prog");
        rig.env.programFile = rig.root / "prog/Vantorell.exe";
        rig.env.variables["TEMP"] = temp;
        run.InteractiveMode = false;
        switch (c.kind) {
            case Kind::Link:
                // The private folder name is made a link to an outside folder, and target must
                // stay empty.
                stdfs::create_directory_symlink(target, folder);
                break;
            case Kind::Foreign:
                // The folder is handed to another user, with every permission open, which only
                // root can do.
                ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
                ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
                ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                break;
            case Kind::OwnOpen:
                // Created owner-only and then opened to group and others, so the setup must return
                // it to 0700.
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
                break;
        }

        if (!c.refused) {
            SetupTempDir(run);
            EXPECT_EQ(run.TempDir, FolderPath(folder));
            EXPECT_EQ(stdfs::status(folder).permissions() & stdfs::perms::all,
                      stdfs::perms::owner_all);
            continue;
        }
        // Refusal ends the run, and neither the link's target nor the foreign folder receives any
        // file.
        EXPECT_THROW(SetupTempDir(run), ProgramEnd);
        EXPECT_TRUE(stdfs::is_empty(target));
        if (c.kind == Kind::Foreign) {
            EXPECT_TRUE(stdfs::is_empty(folder));
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0);
            // Neither the mode nor the owner of a refused folder may be changed.
            EXPECT_EQ(st.st_mode & 07777, 0777u) << "a refused folder is left as it was";
            EXPECT_EQ(st.st_uid, 65534u);
        } else {
            EXPECT_TRUE(stdfs::is_symlink(folder));
        }
        // The failure reaches the log, and only the log.
        EXPECT_EQ(test::ReadFile(rig.root / "prog/Vantorell.log"),
                  rig.codePage.ToAnsi("Błąd: Błąd tworzenia katalogu TEMP") + "\r\n");
        // The temp folder must hold exactly one entry, the refused one, so that no file or folder
        // was created beside it.
        EXPECT_EQ(std::distance(stdfs::directory_iterator(temp), stdfs::directory_iterator{}), 1)
            << "nothing beside the refused folder either";
        // No HTTP request may go out once the temp setup has failed.
        EXPECT_TRUE(rig.http.Requests().empty());
    }
}

// Fixture for the whole start-up. The settings file is placed where start-up looks for it by
// itself, with TEMP, a registry customer ID and build values already set.
class RunStartupTest : public ::testing::Test {
protected:
    RunRig rig;
    RunContext& run = rig.run;
    const std::string settings =
        "[Main]\r\nIniVer=2\r\nServer1FTPUser=" + std::string("x") +
        "\r\n"
        "[Proxy]\r\nUseServer=0\r\n"
        "[0]\r\nID=Lumidor\r\nProgramDirectory=C:\\Lumidor\r\nActualization=1\r\n";

    void SetUp() override {
        // Start-up must find the settings file by itself, so the rig's name is cleared.
        rig.run.SettingsFileName.clear();  // start-up names the file itself
        rig.fs.WriteBytes("C:\\Program Files\\Vantorell\\Vantorell.ini", settings);
        rig.env.variables["TEMP"] = "C:\\Temp";
        rig.registry.strings["SOFTWARE\\ORVANTA\\PXN|UserID"] = "1234/56";
        run.build.version = "1.90";
        run.build.tls = true;
    }
};

TEST_F(RunStartupTest, StepsUpToTheCurrentModule) {
    run.Params = {"task"};
    const std::string list = "https://aktualizacje.example:8080/Vantorell/ModulesList.txt";
    // Two replies are queued for the same list address, and the run asks for it twice. The module
    // lines come from the second reply.
    rig.http.Reply(list, "ignored");
    // lowercase lumidor is matched with Lumidor from the file, which gives two modules and not
    // three.
    rig.http.Reply(list, "lumidor;/l/index;/l;l.exe\r\nKadry;/k/index;/k;k.exe\r\n");
    RunStartup(run);

    EXPECT_EQ(run.UrlScheme, "https://");
    EXPECT_EQ(run.ProgramVersion, "1.90");
    EXPECT_EQ(run.ProgramVersionNumber, 1.9);
    EXPECT_EQ(run.SettingsFileName, "C:\\Program Files\\Vantorell\\Vantorell.ini");
    EXPECT_FALSE(run.InteractiveMode);
    EXPECT_EQ(run.ServerAddress, "aktualizacje.example:8080");
    // The FTP user comes from the scrambled value stored in the file.
    EXPECT_EQ(rig.ftp.User(), UnscrambleCredential("x"));
    EXPECT_EQ(rig.http.Requests(), (std::vector<std::string>{list, list}));
    ASSERT_EQ(run.Modules.Count(), 2);
    EXPECT_TRUE(run.ModulesConfigRequired);
    EXPECT_EQ(run.CurrentModule, &run.Modules.At(0));
    // The folder from the file gains a closing backslash. The index path comes from the list
    // entry.
    EXPECT_EQ(run.CurrentModule->ProgramDirectory, "C:\\Lumidor\\");
    EXPECT_EQ(run.CurrentModule->IndexFile, "/l/index");
    EXPECT_EQ(run.UserID, "1234-56");
    EXPECT_EQ(run.TempDir, "C:\\Temp\\temp_kbx\\");
    ASSERT_TRUE(rig.http.Progress());  // the gauge follows the transfers
    ASSERT_TRUE(rig.ftp.Progress());
    EXPECT_EQ(rig.fs.ReadBytes("C:\\Program Files\\Vantorell\\Vantorell.ini"), settings)
        << "start-up never writes the settings file";
}

TEST_F(RunStartupTest, SelfUpdateSkipsTheModuleList) {
    run.Params = {"selfupdate", "task"};
    run.build.tls = false;
    RunStartup(run);
    EXPECT_TRUE(run.SelfUpdateMode);
    EXPECT_EQ(run.UrlScheme, "http://");
    EXPECT_TRUE(rig.http.Requests().empty());
    // With no list to fetch, the current module is still the first one from the file, and no
    // module configuration is required.
    EXPECT_EQ(run.CurrentModule, &run.Modules.At(0));
    EXPECT_FALSE(run.ModulesConfigRequired);
}

TEST_F(RunStartupTest, NoModuleAnywhereEndsTheProgram) {
    rig.fs.WriteBytes("C:\\Program Files\\Vantorell\\Vantorell.ini", "[Main]\r\nIniVer=2\r\n");
    // Each HTTP request fails, so with no module in the file the list is the only source left.
    rig.http.Fail(test::kAnyRequest, TransferErrorClass::Other, "connection refused");
    try {
        RunStartup(run);
        FAIL() << "the program goes on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitFailure);
    }
    EXPECT_EQ(rig.view.MessageTexts(),
              (std::vector<std::string>{"Błąd pobierania informacji o modułach!"}));
    // The temp folder was already set up, so that step runs before the module list is fetched.
    EXPECT_EQ(run.TempDir, "C:\\Temp\\temp_kbx\\");  // the steps before it have run
}

}  // namespace
}  // namespace vantorell
