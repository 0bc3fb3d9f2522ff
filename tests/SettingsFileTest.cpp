/*
 * Tests for reading and saving the INI settings file. Reading always goes through
 * LoadSettingsFile, then ReadSettings with the run's protection, then FillCatalogueFromSettings
 * for the module sections. Saving goes through SaveToINI. The tests cover defaults for a missing
 * file, the parsing of each value with its case and fallback, the wrapping of stored secrets, the
 * keeping of foreign keys and sections, byte-exact round trips in two encodings, folder forms on
 * disk, and failures that must leave the file untouched.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/ModuleCatalogue.h"
#include "settings/SettingsFile.h"
#include "tests/support/DiskRig.h"
#include "tests/support/RunRig.h"

namespace vantorell {
namespace {

using test::RunRig;

// Fixture over an in-memory file system, whose settings file name comes from the rig.
class SettingsFileTest : public ::testing::Test {
protected:
    RunRig rig;
    RunContext& run = rig.run;

    void WriteSettings(const std::string& bytes) { rig.fs.WriteBytes(run.SettingsFileName, bytes); }
    std::string SettingsBytes() { return rig.fs.ReadBytes(run.SettingsFileName); }
    // The same order as a start-up: the settings must be read before the catalogue is filled from
    // the same loaded INI.
    void Read() {
        IniFile ini = LoadSettingsFile(run.sys, run.SettingsFileName);
        ReadSettings(run.settings, ini, *run.sys.protection);
        FillCatalogueFromSettings(run, ini);
    }
};

TEST_F(SettingsFileTest, MissingFileGivesTheDefaults) {
    Read();
    const Settings& s = run.settings;
    EXPECT_EQ(s.Logging, "yes");
    EXPECT_EQ(s.DeleteFiles, "yes");
    EXPECT_EQ(s.IniVer, 1);
    EXPECT_EQ(s.UpdateProtocol, "HTTP");
    EXPECT_EQ(s.UpdateLogProtocol, "HTTP");
    EXPECT_EQ(s.UpdateServer, 1);
    EXPECT_TRUE(s.UpdateServerPassive);
    EXPECT_FALSE(s.ProxyUseServer);
    EXPECT_FALSE(s.ProxyAuth);
    EXPECT_EQ(s.ProxyPort, "");
    EXPECT_EQ(s.ProxyPassword, "");
    // With no file at all, the catalogue holds a single built-in module whose folder ends with a
    // separator and whose ActSuccess starts at 1.
    ASSERT_EQ(run.Modules.Count(), 1);
    EXPECT_EQ(run.Modules.NameAt(0), "Lumidor");
    EXPECT_EQ(run.Modules.At(0).ProgramDirectory, "C:\\Program Files\\Vantorell\\");
    EXPECT_EQ(run.Modules.At(0).ActSuccess, 1);
}

TEST_F(SettingsFileTest, ValuesTakeTheirTypeCaseAndDefault) {
    using Field = std::function<std::string(const Settings&)>;
    // Turns a bool into text, so that every case can be compared as a string.
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    struct Case {
        const char* file;
        Field field;
        const char* expected;
    };
    // The cases show these rules. The protocols are upper-cased, and UpdateLogProtocol falls back
    // to UpdateProtocol. Logging and DeleteFiles are lower-cased. Section and key names match in
    // any case. Flags are numbers, so "true" reads as false, while hex 0x1 and any non-zero value
    // read as true. Port stays raw text. A non-number for UpdateServerPassive, UpdateServer or
    // IniVer keeps the default. Hex 0x3 selects server 3, and the server-3 keys are skipped for
    // any other server. Server1FTPUser is kept as stored.
    const Case cases[] = {
        {"[Main]\r\nUpdateProtocol=ftp\r\n", [](auto& s) { return s.UpdateProtocol; }, "FTP"},
        {"[Main]\r\nUpdateProtocol=ftp\r\n", [](auto& s) { return s.UpdateLogProtocol; }, "FTP"},
        {"[Main]\r\nUpdateProtocol=ftp\r\nUpdateLogProtocol=http\r\n",
         [](auto& s) { return s.UpdateLogProtocol; }, "HTTP"},
        {"[Main]\r\nLogging=NO\r\n", [](auto& s) { return s.Logging; }, "no"},
        {"[main]\r\ndeletefiles=No\r\n", [](auto& s) { return s.DeleteFiles; }, "no"},
        {"[Proxy]\r\nUseServer=true\r\n", [&](auto& s) { return b(s.ProxyUseServer); }, "false"},
        {"[Proxy]\r\nUseServer=0x1\r\n", [&](auto& s) { return b(s.ProxyUseServer); }, "true"},
        {"[Proxy]\r\nAutoryzacja=2\r\n", [&](auto& s) { return b(s.ProxyAuth); }, "true"},
        {"[Proxy]\r\nPort=80a\r\n", [](auto& s) { return s.ProxyPort; }, "80a"},
        {"[Main]\r\nUpdateServerPassive=0\r\n", [&](auto& s) { return b(s.UpdateServerPassive); },
         "false"},
        {"[Main]\r\nUpdateServerPassive=tak\r\n", [&](auto& s) { return b(s.UpdateServerPassive); },
         "true"},
        {"[Main]\r\nUpdateServer=abc\r\n", [](auto& s) { return std::to_string(s.UpdateServer); },
         "1"},
        {"[Main]\r\nUpdateServer=0x3\r\nUpdateServerHTTP=www.h\r\n",
         [](auto& s) { return s.UpdateServerHTTP; }, "www.h"},
        // The server-3 keys are read only for server 3.
        {"[Main]\r\nUpdateServer=2\r\nUpdateServerHTTP=www.h\r\nUpdateServerFTPUser=u\r\n",
         [](auto& s) { return s.UpdateServerHTTP + s.UpdateServerFTPUser; }, ""},
        {"[Main]\r\nIniVer=x\r\n", [](auto& s) { return std::to_string(s.IniVer); }, "1"},
        {"[Main]\r\nServer1FTPUser=Qz!\r\n", [](auto& s) { return s.Server1FTPUser; }, "Qz!"},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so defaults are never overwritten by a previous file.
        RunRig fresh;
        fresh.fs.WriteBytes(fresh.run.SettingsFileName, c.file);
        ReadSettings(fresh.run.settings,
                     LoadSettingsFile(fresh.run.sys, fresh.run.SettingsFileName),
                     *fresh.run.sys.protection);
        EXPECT_EQ(c.field(fresh.run.settings), c.expected) << c.file;
    }
}

TEST_F(SettingsFileTest, StoredSecretsAreUnwrappedOrTakenAsTheyStand) {
    // A value that starts with wrapped:v1: is unwrapped by the protection. A value without the
    // prefix is taken as plain text. A wrapped value that fails to unwrap becomes empty.
    WriteSettings(
        "[Main]\r\nUpdateServer=3\r\nUpdateServerFTPPass=wrapped:v1:cba\r\n"
        "Server1FTPPass=wrapped:v1:BROKEN\r\n[Proxy]\r\nHaslo=stare haslo\r\n");
    Read();
    // As this case and the other rig's case show, the rig's protection reverses the payload, so
    // cba reads as abc.
    EXPECT_EQ(run.settings.UpdateServerFTPPass, "abc");
    EXPECT_EQ(run.settings.Server1FTPPass, "");  // cannot be unwrapped
    EXPECT_EQ(run.settings.ProxyPassword, "stare haslo");

    RunRig other;
    other.fs.WriteBytes(other.run.SettingsFileName, "[Proxy]\r\nHaslo=wrapped:v1:ejnjat\r\n");
    ReadSettings(other.run.settings, LoadSettingsFile(other.run.sys, other.run.SettingsFileName),
                 *other.run.sys.protection);
    EXPECT_EQ(other.run.settings.ProxyPassword, "tajnje");
}

// Existing lines keep their place and their text, including the comment, unknown keys such as
// UpdateModel, and the section [Modul A]. Missing keys are appended to the end of [Main]. The old
// numbered module sections are removed and written anew at the end, followed by [Proxy].
TEST_F(SettingsFileTest, SaveKeepsForeignKeysAndSectionsInPlace) {
    WriteSettings(
        "; Vantorell\r\n"
        "[Main]\r\nLogging=NO\r\nIniVer=2\r\nUpdateModel=3\r\nUpdateServer=1\r\n"
        "UpdateServerFTP=ftp.old\r\nServer1FTPUser=abc\r\n\r\n"
        "[Modul A]\r\nID=Kadry\r\nProgramDirectory=D:\\Kadry\r\nOpis=Za\xBF\xF3\xB3\xE6\r\n"
        "Actualization=1\r\n\r\n"
        "[0]\r\nID=Lumidor\r\nProgramDirectory=C:\\Lumidor\r\nActualization=1\r\n\r\n");
    Read();
    // Merging a list line adds a third module that the file does not know yet, and whose name is
    // UTF-8 text.
    MergeModuleList(run, {"P\xC5\x82"
                          "ace;/p/index;/p;place.exe"});
    // An ActSuccess of 2 is still saved as Actualization=1 in the expected bytes below, while the
    // newly merged module is saved with 0.
    run.Modules.At(1).ActSuccess = 2;  // found current during a run
    Settings& s = run.settings;
    s.DeleteFiles = "no";
    s.UpdateProtocol = "FTP";
    s.ProxyUseServer = true;
    s.ProxyAddress = "proxy.local";
    s.ProxyPort = "3128";
    s.ProxyAuth = true;
    s.ProxyUser = "jan";
    s.ProxyPassword = "tajne";

    SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName);

    // The catalogue order is Kadry from [Modul A], then the default module from the old [0], then
    // the merged module. Folders are saved with forward slashes and a closing slash. The name of
    // the new module is written in the file's encoding, and the password is wrapped.
    EXPECT_EQ(SettingsBytes(),
              "; Vantorell\r\n"
              "[Main]\r\nLogging=NO\r\nIniVer=2\r\nUpdateModel=3\r\nUpdateServer=1\r\n"
              "UpdateServerFTP=ftp.old\r\nServer1FTPUser=abc\r\nDeleteFiles=no\r\n"
              "UpdateProtocol=FTP\r\n\r\n"
              "[Modul A]\r\nID=Kadry\r\nProgramDirectory=D:\\Kadry\r\nOpis=Za\xBF\xF3\xB3\xE6\r\n"
              "Actualization=1\r\n\r\n"
              "[0]\r\nID=Kadry\r\nActualization=1\r\nProgramDirectory=D:/Kadry/\r\n"
              "[1]\r\nID=Lumidor\r\nActualization=1\r\nProgramDirectory=C:/Lumidor/\r\n"
              "[2]\r\nID=P\xB3"
              "ace\r\nActualization=0\r\nProgramDirectory=\r\n"
              "[Proxy]\r\nUseServer=1\r\nAdres=proxy.local\r\nPort=3128\r\nAutoryzacja=1\r\n"
              "Nazwa=jan\r\nHaslo=wrapped:v1:enjat\r\n");

    // The next start reads [Modul A] again, and the saved values come back.
    RunRig next;
    // The file is read again by a new rig, which is what a second start does.
    next.fs.WriteBytes(next.run.SettingsFileName, SettingsBytes());
    IniFile ini = LoadSettingsFile(next.run.sys, next.run.SettingsFileName);
    ReadSettings(next.run.settings, ini, *next.run.sys.protection);
    FillCatalogueFromSettings(next.run, ini);
    EXPECT_EQ(next.run.settings.ProxyPassword, "tajne");
    EXPECT_EQ(next.run.settings.Logging, "no");
    // [Modul A] and the new [0] both name Kadry, and each gives its own entry, so three saved
    // modules become four.
    ASSERT_EQ(next.run.Modules.Count(), 4);
    EXPECT_EQ(next.run.Modules.NameAt(0), "Kadry");
    EXPECT_EQ(next.run.Modules.NameAt(3), "Płace");
}

// With no file to keep, the save writes only known keys in a fixed order. Logging is left out.
// IniVer becomes 2. UpdateServerFTP comes before UpdateServerHTTP. [Proxy] is written with every
// key, even the empty ones.
TEST_F(SettingsFileTest, NewFileWithServer3GetsTheKeysInOrder) {
    Read();  // no file: the old layout's "Lumidor"
    Settings& s = run.settings;
    s.UpdateServer = 3;
    s.UpdateServerHTTP = "www.h";
    s.UpdateServerFTP = "ftp.h";
    s.UpdateServerFTPUser = "Qz";
    s.UpdateServerFTPPass = "xy";
    SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName);
    EXPECT_EQ(SettingsBytes(),
              "[Main]\r\nIniVer=2\r\nDeleteFiles=yes\r\nUpdateProtocol=HTTP\r\nUpdateServer=3\r\n"
              "UpdateServerFTP=ftp.h\r\nUpdateServerHTTP=www.h\r\nUpdateServerFTPUser=Qz\r\n"
              "UpdateServerFTPPass=wrapped:v1:yx\r\n"
              "[0]\r\nID=Lumidor\r\nActualization=1\r\n"
              "ProgramDirectory=C:/Program Files/Vantorell/\r\n"
              "[Proxy]\r\nUseServer=0\r\nAdres=\r\nPort=\r\nAutoryzacja=0\r\nNazwa=\r\nHaslo=\r\n");
}

// Module sections come last in a saved file, since a save writes them anew at the end.
TEST_F(SettingsFileTest, ASavedFileSavedAgainIsUnchanged) {
    // The two files differ in their single-byte or UTF-8 text, their byte-order mark, and their
    // CRLF or LF line ends. Each detail must survive an unchanged save byte for byte.
    const std::string files[] = {
        // Windows-1250
        "[Main]\r\nIniVer=2\r\nDeleteFiles=yes\r\nUpdateProtocol=HTTP\r\nUpdateServer=1\r\n"
        "[Proxy]\r\nUseServer=1\r\nAdres=p\r\nPort=8080\r\nAutoryzacja=1\r\n"
        "Nazwa=\xA3ucja\r\nHaslo=wrapped:v1:\xBF\xF3\xB3w\r\n"
        "[0]\r\nID=Lumidor\r\nActualization=1\r\nProgramDirectory=C:/Pi\xB3ka/\r\n",
        // UTF-8 with a byte-order mark and LF line ends
        "\xEF\xBB\xBF[Main]\nIniVer=2\nDeleteFiles=no\nUpdateProtocol=FTP\nUpdateServer=2\n\n"
        "[Proxy]\nUseServer=0\nAdres=\nPort=\nAutoryzacja=0\nNazwa=Łucja\nHaslo=\n\n"
        "[0]\nID=Lumidor\nActualization=0\nProgramDirectory=C:/Piłka/\n",
    };
    for (const std::string& bytes : files) {
        RunRig r;
        r.fs.WriteBytes(r.run.SettingsFileName, bytes);
        IniFile ini = LoadSettingsFile(r.run.sys, r.run.SettingsFileName);
        ReadSettings(r.run.settings, ini, *r.run.sys.protection);
        FillCatalogueFromSettings(r.run, ini);
        // The save comes right after the read, without any change, so any difference in the bytes
        // comes from the save itself.
        SaveToINI(r.run.settings, r.run.Modules, r.run.sys, r.run.SettingsFileName);
        EXPECT_EQ(r.fs.ReadBytes(r.run.SettingsFileName), bytes);
    }
}

// On Linux a saved folder reads "/opt/lumidor/"; either form is read back as the same folder.
TEST(SettingsFileOnDisk, FoldersAreSavedInTheSystemsOwnForm) {
    // A rig on the real disk, so that folder separators are handled as on the host system.
    test::DiskRig rig;
    RunContext& run = rig.run;
    run.SettingsFileName = rig.root / "Vantorell.ini";
    test::WriteFile(run.SettingsFileName,
                    "[Main]\r\nIniVer=2\r\n"
                    "[0]\r\nID=Lumidor\r\nProgramDirectory=\\opt\\lumidor\\\r\nActualization=1\r\n"
                    "[1]\r\nID=Kadry\r\nProgramDirectory=/opt/kadry\r\nActualization=1\r\n");
    IniFile ini = LoadSettingsFile(run.sys, run.SettingsFileName);
    ReadSettings(run.settings, ini, *run.sys.protection);
    FillCatalogueFromSettings(run, ini);
    ASSERT_EQ(run.Modules.Count(), 2);
    // Inside the program, a folder read from either form uses backslashes and ends with one, so
    // /opt/kadry becomes \opt\kadry\.
    EXPECT_EQ(run.Modules.At(0).ProgramDirectory, "\\opt\\lumidor\\");
    EXPECT_EQ(run.Modules.At(1).ProgramDirectory, "\\opt\\kadry\\");

    SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName);

    const std::string saved = test::ReadFile(run.SettingsFileName);
    EXPECT_NE(
        saved.find("[0]\r\nID=Lumidor\r\nActualization=1\r\nProgramDirectory=/opt/lumidor/\r\n"),
        std::string::npos)
        << saved;
    EXPECT_NE(saved.find("[1]\r\nID=Kadry\r\nActualization=1\r\nProgramDirectory=/opt/kadry/\r\n"),
              std::string::npos)
        << saved;
    // No backslash may remain anywhere in the saved file on this system.
    EXPECT_EQ(saved.find('\\'), std::string::npos) << saved;
}

TEST_F(SettingsFileTest, SaveFailuresThrowAndLeaveTheFileAlone) {
    WriteSettings("[Main]\r\nIniVer=2\r\n");
    Read();
    run.settings.ProxyPassword = "tajne";
    // Wrapping the proxy password fails before the file is written, so the old bytes must stay
    // exactly as they were.
    rig.protection.failWrap = true;
    EXPECT_THROW(SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName),
                 std::runtime_error);
    EXPECT_EQ(SettingsBytes(), "[Main]\r\nIniVer=2\r\n");

    rig.protection.failWrap = false;
    // Saving into a folder that does not exist must also throw rather than fail without a sign.
    run.SettingsFileName = "C:\\Brak\\Vantorell.ini";  // the folder does not exist
    EXPECT_THROW(SaveToINI(run.settings, run.Modules, run.sys, run.SettingsFileName),
                 std::runtime_error);
}

}  // namespace
}  // namespace vantorell
