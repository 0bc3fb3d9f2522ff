/*
 * Drives the logic of the settings, proxy and module dialogs through fake views, with no windows.
 * Each test sets the run's settings or the fake view's control fields. It then calls the dialogs'
 * click handlers, either directly or from scripts that the fake dialog factory runs when
 * ShowConfigForm, ShowProxyForm or ShowModulForm opens a form. Results are read from the in-memory
 * Settings, from the proxy and hosts applied to the rig's HTTP and FTP clients, from the messages
 * recorded by the rig's view, and from the settings file reread from disk. Where nothing may be
 * written, the file is compared byte for byte with what the test put there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "base/ProgramEnd.h"
#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/RunRig.h"

namespace vantorell {
namespace {

using test::FakeConfigFormView;
using test::FakeModulFormView;
using test::FakeProxyFormView;
using test::ModulItem;
using ::testing::HasSubstr;

// A run with a catalogue of three modules and the settings file on disk.
class DialogsTest : public ::testing::Test {
protected:
    test::RunRig rig;
    RunContext& run = rig.run;
    // Scripts set on these fakes run when a form of that kind is shown, each shown form is kept
    // for later checks, and folderAnswers queue the chooser's replies, where nullopt means
    // cancelled.
    test::FakeDialogs dialogs;

    void SetUp() override {
        run.dialogs = &dialogs;
        // Modules take indices 0, 1 and 2 in this order, which are the numbered sections in the
        // saved file and the positions ActSuccess() reports.
        AddModule("Lumidor", "C:\\Lumidor\\", 1);
        AddModule("Kadry", "C:\\Kadry\\", 2);  // found current in a run
        AddModule("Atlas", "", 0);             // named only by the server
    }
    void AddModule(const std::string& name, const std::string& folder, int act) {
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = folder;
        prog->ActSuccess = static_cast<std::int8_t>(act);
        run.Modules.Add(name, std::move(prog));
    }
    void WriteSettings(const std::string& bytes) { rig.fs.WriteBytes(run.SettingsFileName, bytes); }
    std::string SettingsBytes() { return rig.fs.ReadBytes(run.SettingsFileName); }
    IniFile SavedFile() { return IniFile::Load(rig.fs, run.SettingsFileName, rig.codePage); }
    // The settings file cannot be written: its name is taken by a folder.
    void BlockSettingsFile() {
        // A folder at the file's real path makes any write of the settings file fail.
        std::filesystem::create_directories(rig.fs.Real(run.SettingsFileName));
    }
    // Each module's ActSuccess in catalogue order, for example {1, 2, 0} right after SetUp.
    std::vector<int> ActSuccess() {
        std::vector<int> out;
        for (int i = 0; i < run.Modules.Count(); ++i) out.push_back(run.Modules.At(i).ActSuccess);
        return out;
    }
};

// ---- TConfigForm ------------------------------------------------------------------------------

TEST_F(DialogsTest, ConfigFormShowsTheSettings) {
    // shown lists cbDeleteFiles, cbProxy, rbFTP and rbSrv1 in that order, the same order the
    // checks compare.
    struct Case {
        std::string deleteFiles, protocol;
        int server;
        bool proxy;
        ConfigFormControls shown;
    };
    // Apart from the rules noted below, any protocol other than "FTP" leaves rbFTP clear, and
    // server 7 shows as Serwer2 just as 3 does.
    const Case cases[] = {
        {"yes", "HTTP", 1, false, {true, false, false, true}},
        {"no", "FTP", 2, true, {false, true, true, false}},
        {"nie",
         "XYZ",
         3,
         false,
         {true, false, true, false}},  // only "no" unchecks; server 3 shows as 2
        {"", "", 7, false, {true, false, true, false}},
    };
    for (const Case& c : cases) {
        run.settings.DeleteFiles = c.deleteFiles;
        run.settings.UpdateProtocol = c.protocol;
        run.settings.UpdateServer = c.server;
        run.settings.ProxyUseServer = c.proxy;
        FakeConfigFormView view;
        // The constructor alone fills the view's controls from run.settings.
        ConfigDialog dialog(run, view);
        const std::string what = c.deleteFiles + "/" + c.protocol + "/" + std::to_string(c.server);
        EXPECT_EQ(view.controls.cbDeleteFiles, c.shown.cbDeleteFiles) << what;
        EXPECT_EQ(view.controls.cbProxy, c.shown.cbProxy) << what;
        EXPECT_EQ(view.controls.rbFTP, c.shown.rbFTP) << what;
        EXPECT_EQ(view.controls.rbSrv1, c.shown.rbSrv1) << what;
    }
}

TEST_F(DialogsTest, ConfigSaveWritesTheControlsAndKeepsServer3) {
    // The file holds a leading comment line and keys such as Logging and UpdateServerPassive,
    // which the save has to keep.
    WriteSettings(
        "; kept\r\n[Main]\r\nLogging=no\r\nDeleteFiles=maybe\r\nUpdateServer=3\r\n"
        "UpdateServerHTTP=www.trzy\r\nUpdateServerFTP=ftp.trzy\r\nUpdateServerPassive=0\r\n"
        "[Proxy]\r\nUseServer=0\r\nAdres=proxy.lan\r\nPort=0x1F90\r\n");
    Settings& s = run.settings;
    s.DeleteFiles = "maybe";
    s.UpdateProtocol = "XYZ";
    s.UpdateServer = 3;
    s.UpdateServerHTTP = "www.trzy";
    s.UpdateServerFTP = "ftp.trzy";
    s.ProxyAddress = "proxy.lan";
    // The port is hexadecimal: 0x1F90 is 8080, the port the HTTP client receives below.
    s.ProxyPort = "0x1F90";

    // The script runs while ShowConfigForm has the form open; only the proxy box is changed, so
    // DeleteFiles "maybe", shown checked, is saved as "yes".
    dialogs.configScript = [](ConfigDialog& d, FakeConfigFormView& v) {
        v.controls.cbProxy = true;
        d.btnZapiszClick();
    };
    ShowConfigForm(run);

    ASSERT_EQ(dialogs.configForms.size(), 1u);
    EXPECT_TRUE(dialogs.configForms[0]->closed);
    EXPECT_EQ(s.DeleteFiles, "yes");
    EXPECT_EQ(s.UpdateProtocol, "FTP");
    EXPECT_EQ(s.UpdateServer, 3);
    EXPECT_TRUE(s.ProxyUseServer);
    // Applied at once: server 3's hosts and the proxy.
    EXPECT_EQ(run.ServerAddress, "www.trzy");
    EXPECT_EQ(rig.ftp.Host(), "ftp.trzy");
    EXPECT_TRUE(rig.http.Proxy().use);
    EXPECT_EQ(rig.http.Proxy().host, "proxy.lan");
    EXPECT_EQ(rig.http.Proxy().port, 8080);

    IniFile ini = SavedFile();
    EXPECT_EQ(ini.ReadString("Main", "DeleteFiles", ""), "yes");
    EXPECT_EQ(ini.ReadString("Main", "UpdateProtocol", ""), "FTP");
    EXPECT_EQ(ini.ReadString("Main", "UpdateServer", ""), "3");
    EXPECT_EQ(ini.ReadString("Main", "UpdateServerHTTP", ""), "www.trzy");
    EXPECT_EQ(ini.ReadString("Main", "UpdateServerPassive", ""), "0");
    EXPECT_EQ(ini.ReadString("Main", "Logging", ""), "no");
    EXPECT_EQ(ini.ReadString("Proxy", "UseServer", ""), "1");
    // Atlas is the third module, so its section is "2".
    EXPECT_EQ(ini.ReadString("2", "ID", ""), "Atlas");
    // The leading comment and the first section stay at the top of the rewritten file.
    EXPECT_THAT(SettingsBytes(), ::testing::StartsWith("; kept\r\n[Main]\r\n"));
}

TEST_F(DialogsTest, ConfigSaveMapsServer1And2AndSwitchesTheProxyOffAtOnce) {
    // Port 8080 is valid, so SetServer applies the proxy first, which gives the switch-off
    // something to undo.
    WriteSettings("[Main]\r\nUpdateServerFTP=ftp.trzy\r\n[Proxy]\r\nUseServer=1\r\nPort=8080\r\n");
    Settings& s = run.settings;
    s.ProxyUseServer = true;
    s.ProxyAddress = "proxy.lan";
    s.ProxyPort = "8080";
    SetServer(run);
    ASSERT_TRUE(rig.http.Proxy().use);

    // Both passes share the run and the file, so the second starts from what the first saved; only
    // the server radio differs.
    for (bool server1 : {false, true}) {
        FakeConfigFormView view;
        ConfigDialog dialog(run, view);
        view.controls.cbProxy = false;
        view.controls.cbDeleteFiles = false;
        view.controls.rbSrv1 = server1;
        dialog.btnZapiszClick();

        EXPECT_TRUE(view.closed);
        EXPECT_EQ(s.UpdateServer, server1 ? 1 : 2);
        EXPECT_FALSE(s.ProxyUseServer);
        EXPECT_FALSE(rig.http.Proxy().use) << "the proxy is left at once";
        IniFile ini = SavedFile();
        EXPECT_EQ(ini.ReadString("Main", "UpdateServer", ""), server1 ? "1" : "2");
        EXPECT_EQ(ini.ReadString("Main", "DeleteFiles", ""), "no");
        EXPECT_EQ(ini.ReadString("Proxy", "UseServer", ""), "0");
        // UpdateServerFTP is not a control of this dialog, yet it stays in the file through both
        // saves.
        EXPECT_EQ(ini.ReadString("Main", "UpdateServerFTP", ""), "ftp.trzy");
    }
}

TEST_F(DialogsTest, ConfigSaveRefusesAProxyPortThatIsNotAWholeNumber) {
    const std::string file = "[Main]\r\nDeleteFiles=yes\r\n[Proxy]\r\nUseServer=0\r\nPort=80a\r\n";
    WriteSettings(file);
    run.settings.ProxyPort = "80a";  // as the proxy dialog stores it
    // The call count taken before the save lets the test show that the refused save sets no proxy.
    const int proxyCalls = rig.http.ProxyCalls();

    FakeConfigFormView view;
    ConfigDialog dialog(run, view);
    view.controls.cbProxy = true;
    view.controls.cbDeleteFiles = false;
    view.controls.rbFTP = true;
    // Delete-off and FTP are set as well, to show that none of the controls reach the settings
    // when the port is refused.
    dialog.btnZapiszClick();

    ASSERT_EQ(rig.view.MessageTexts(),
              std::vector<std::string>{"Nieprawidłowy numer portu serwera proxy!"});
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(SettingsBytes(), file);
    EXPECT_EQ(rig.http.ProxyCalls(), proxyCalls) << "nothing applied";
    EXPECT_FALSE(run.settings.ProxyUseServer);
    EXPECT_EQ(run.settings.DeleteFiles, "yes");
    // The protocol stays HTTP in memory even though rbFTP was ticked.
    EXPECT_EQ(run.settings.UpdateProtocol, "HTTP");

    // Corrected in the proxy dialog, the same save goes through.
    dialogs.proxyScript = [](ProxyDialog& d, FakeProxyFormView& v) {
        v.controls.edtPort = "3128";
        d.btnZapiszClick();
    };
    // The proxy script fixes the port and saves it; the same view, still holding cbProxy on, then
    // saves, closes and applies port 3128.
    dialog.btnProxyClick();
    dialog.btnZapiszClick();
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(rig.http.Proxy().port, 3128);
    EXPECT_EQ(SavedFile().ReadString("Proxy", "UseServer", ""), "1");
}

TEST_F(DialogsTest, SwitchingTheProxyOffIsNotStoppedByABadPortStoredWhileItWasOn) {
    // The port is checked only when the proxy box is ticked, so switching it off saves without a
    // warning and leaves the bad port in the file.
    run.settings.ProxyUseServer = true;
    run.settings.ProxyPort = "zły";
    FakeConfigFormView view;
    ConfigDialog dialog(run, view);
    view.controls.cbProxy = false;
    EXPECT_NO_THROW(dialog.btnZapiszClick());
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(rig.view.messages.empty());
    EXPECT_FALSE(rig.http.Proxy().use);
    EXPECT_EQ(SavedFile().ReadString("Proxy", "Port", ""), "zły");
}

// The dialog accepts exactly the ports with which the transfer clients go on.
TEST_F(DialogsTest, ProxyPortCheckAgreesWithTheTransferClients) {
    // The list mixes signed, hexadecimal, empty, space-padded, mixed and exponent forms, plus
    // 2147483647, the largest 32-bit signed int, against 2147483648 just past it.
    for (const std::string port : {"8080", "0x1F90", "+3128", "-1", "2147483647", "", " 8080",
                                   "8080 ", "80a", "2147483648", "1e3", "0x"}) {
        run.settings.ProxyUseServer = true;
        run.settings.ProxyPort = port;
        bool applied = true;
        try {
            // A ProgramEnd from SetServer marks a port the clients refuse; IsValidProxyPort must
            // give the same answer for that port.
            SetServer(run);
        } catch (const ProgramEnd&) {
            applied = false;
        }
        EXPECT_EQ(IsValidProxyPort(port), applied) << "'" << port << "'";
    }
}

TEST_F(DialogsTest, ConfigCancelLeavesFileAndSettingsAsTheyWere) {
    const std::string file = "[Main]\r\nDeleteFiles=yes\r\n";
    WriteSettings(file);
    // A copy of the settings before the dialog, compared field by field after the cancel.
    const Settings before = run.settings;
    dialogs.configScript = [](ConfigDialog& d, FakeConfigFormView& v) {
        // The controls are set to delete off, proxy on, FTP and Serwer2 before cancelling, so any
        // of them leaking into the settings would show.
        v.controls = {false, true, true, false};
        d.CancelClick();
    };
    ShowConfigForm(run);
    EXPECT_TRUE(dialogs.configForms.at(0)->closed);
    EXPECT_EQ(SettingsBytes(), file);
    EXPECT_EQ(run.settings.DeleteFiles, before.DeleteFiles);
    EXPECT_EQ(run.settings.UpdateProtocol, before.UpdateProtocol);
    EXPECT_EQ(run.settings.ProxyUseServer, before.ProxyUseServer);
    // Not a single proxy call is made: the cancel applies nothing.
    EXPECT_EQ(rig.http.ProxyCalls(), 0);
}

TEST_F(DialogsTest, ConfigWriteErrorIsShownAndTheDialogStaysOpen) {
    // The save passes validation and fails only at the file write.
    BlockSettingsFile();
    FakeConfigFormView view;
    ConfigDialog dialog(run, view);
    dialog.btnZapiszClick();
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_THAT(rig.view.messages[0].text, HasSubstr("Nie można zapisać pliku"));
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Error);
    // After the error the dialog stays open.
    EXPECT_FALSE(view.closed);
}

TEST_F(DialogsTest, ConfigButtonsOpenTheOtherDialogsAndModulesReachTheFileOnSave) {
    WriteSettings("[Main]\r\nIniVer=2\r\n");
    // One queued reply answers the single folder question, the one asked when Atlas is ticked.
    dialogs.folderAnswers = {"D:\\Atlas\\"};
    dialogs.modulScript = [](ModulDialog& d, FakeModulFormView& v) {
        v.Toggle(d, 2);  // Atlas: asks for its folder
        v.Toggle(d, 0);  // Lumidor off
        d.OkClick();
    };
    dialogs.configScript = [](ConfigDialog& d, FakeConfigFormView&) {
        d.btnZadanieClick();
        d.btnDirectoryClick();
        d.btnProxyClick();
        d.btnZapiszClick();
    };
    ShowConfigForm(run);

    EXPECT_EQ(dialogs.taskForms, 1);
    ASSERT_EQ(dialogs.modulForms.size(), 1u);
    ASSERT_EQ(dialogs.proxyForms.size(), 1u);
    // The proxy form was shown exactly once, from btnProxyClick.
    EXPECT_EQ(dialogs.proxyForms[0]->shown, 1);
    IniFile ini = SavedFile();
    // The unticked Lumidor and Kadry, which started unchecked with ActSuccess 2, are both saved as
    // 0; Atlas, ticked with its chosen folder, is saved as 1.
    EXPECT_EQ(ini.ReadString("0", "Actualization", ""), "0");
    EXPECT_EQ(ini.ReadString("1", "Actualization", ""), "0");
    EXPECT_EQ(ini.ReadString("2", "ID", ""), "Atlas");
    EXPECT_EQ(ini.ReadString("2", "Actualization", ""), "1");
    EXPECT_EQ(ini.ReadString("2", "ProgramDirectory", ""), "D:/Atlas/");  // the system's own form
}

// ---- TProxyForm -------------------------------------------------------------------------------

TEST_F(DialogsTest, ProxyFormOpensFromTheSettings) {
    FakeProxyFormView empty;
    // With default settings every proxy field is empty and the credential fields start disabled.
    ProxyDialog fresh(run, empty);
    EXPECT_EQ(empty.controls.edtAdres, "");
    EXPECT_EQ(empty.controls.edtPort, "");
    EXPECT_FALSE(empty.controls.cbAutoryzacja);
    EXPECT_FALSE(empty.credentialsEnabled);

    run.settings.ProxyAddress = "proxy.lan";
    run.settings.ProxyPort = "3128";
    // With authorization on, the credential fields are enabled as soon as the dialog opens.
    run.settings.ProxyAuth = true;
    run.settings.ProxyUser = "jan";
    run.settings.ProxyPassword = "tajne";
    FakeProxyFormView view;
    ProxyDialog dialog(run, view);
    EXPECT_EQ(view.controls.edtAdres, "proxy.lan");
    EXPECT_EQ(view.controls.edtPort, "3128");
    EXPECT_TRUE(view.controls.cbAutoryzacja);
    EXPECT_EQ(view.controls.edtNazwa, "jan");
    EXPECT_EQ(view.controls.edtHaslo, "tajne");
    EXPECT_TRUE(view.credentialsEnabled);
}

TEST_F(DialogsTest, ProxySaveStoresEverythingAsTypedAlsoDisabledCredentials) {
    WriteSettings("[Proxy]\r\nUseServer=1\r\n");
    run.settings.ProxyAuth = true;
    dialogs.proxyScript = [](ProxyDialog& d, FakeProxyFormView& v) {
        // The fields are address, port, authorization, user and password, in that order.
        v.controls = {"proxy.lan", "80a", true, "jan", "tajne"};
        v.controls.cbAutoryzacja = false;
        // The handler reads the box from the view and disables the credential fields but keeps
        // their text.
        d.cbAutoryzacjaClick();
        EXPECT_FALSE(v.credentialsEnabled);
        EXPECT_EQ(v.controls.edtNazwa, "jan");
        d.btnZapiszClick();
    };
    ShowProxyForm(run);

    EXPECT_TRUE(dialogs.proxyForms.at(0)->closed);
    const Settings& s = run.settings;
    EXPECT_EQ(s.ProxyAddress, "proxy.lan");
    // The proxy dialog stores the port as typed; only the settings save and SetServer check it.
    EXPECT_EQ(s.ProxyPort, "80a");
    EXPECT_FALSE(s.ProxyAuth);
    EXPECT_EQ(s.ProxyUser, "jan");
    EXPECT_EQ(s.ProxyPassword, "tajne");
    EXPECT_EQ(rig.http.ProxyCalls(), 0) << "the clients take the proxy on the next application";
    IniFile ini = SavedFile();
    EXPECT_EQ(ini.ReadString("Proxy", "UseServer", ""), "0") << "the switch is in memory only";
    EXPECT_EQ(ini.ReadString("Proxy", "Adres", ""), "proxy.lan");
    EXPECT_EQ(ini.ReadString("Proxy", "Port", ""), "80a");
    EXPECT_EQ(ini.ReadString("Proxy", "Autoryzacja", ""), "0");
    EXPECT_EQ(ini.ReadString("Proxy", "Nazwa", ""), "jan");
    EXPECT_EQ(ini.ReadString("Proxy", "Haslo", ""), "wrapped:v1:enjat") << "never in the clear";
}

TEST_F(DialogsTest, ProxyCancelAndWriteError) {
    const std::string file = "[Proxy]\r\nAdres=stary\r\n";
    WriteSettings(file);
    run.settings.ProxyAddress = "stary";
    FakeProxyFormView view;
    ProxyDialog dialog(run, view);
    view.controls.edtAdres = "nowy";
    // Cancel discards the typed address, so both memory and the file keep "stary".
    dialog.CancelClick();
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(run.settings.ProxyAddress, "stary");
    EXPECT_EQ(SettingsBytes(), file);

    rig.protection.failWrap = true;  // the password cannot be stored
    FakeProxyFormView failing;
    ProxyDialog second(run, failing);
    failing.controls.edtHaslo = "tajne";
    // The wrap fails before anything is written, so the file is byte for byte as before and the
    // dialog stays open.
    second.btnZapiszClick();
    EXPECT_FALSE(failing.closed);
    EXPECT_EQ(rig.view.MessageTexts(), std::vector<std::string>{"Nie można zabezpieczyć hasła"});
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(SettingsBytes(), file);
}

// ---- TModulForm -------------------------------------------------------------------------------

TEST_F(DialogsTest, ModulFormListsTheCatalogueCheckingOnlyModulesToUpdate) {
    FakeModulFormView view;
    // Only ActSuccess 1 shows checked, so Kadry's 2 counts as unchecked; ModulesConfigured stays
    // false until OK completes.
    ModulDialog dialog(run, view);
    EXPECT_EQ(view.controls,
              (std::vector<ModulItem>{{"Lumidor", true}, {"Kadry", false}, {"Atlas", false}}));
    EXPECT_FALSE(dialog.ModulesConfigured());
}

TEST_F(DialogsTest, CheckingAModuleWithoutFolderAsksForIt) {
    FakeModulFormView view;
    ModulDialog dialog(run, view);
    dialogs.folderAnswers = {"D:\\Atlas\\"};
    // Atlas has no folder, so ticking it asks the chooser, starting from "", and stores the answer
    // in memory as given, with backslashes.
    view.Toggle(dialog, 2);
    EXPECT_EQ(dialogs.foldersAsked, std::vector<std::string>{""});
    EXPECT_EQ(run.Modules.At(2).ProgramDirectory, "D:\\Atlas\\");
    EXPECT_TRUE(view.Checked(2));

    view.Toggle(dialog, 1);  // has a folder: no question
    EXPECT_EQ(dialogs.foldersAsked.size(), 1u);
    // After OK every ActSuccess is 1: Lumidor stayed ticked and the other two were ticked.
    dialog.OkClick();
    EXPECT_TRUE(dialog.ModulesConfigured());
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(ActSuccess(), (std::vector<int>{1, 1, 1}));
}

TEST_F(DialogsTest, ACancelledChooserLeavesTheModuleCheckedWithoutFolderAndOkWarns) {
    FakeModulFormView view;
    ModulDialog dialog(run, view);
    view.Toggle(dialog, 0);  // Lumidor off
    dialogs.folderAnswers = {std::nullopt};
    view.Toggle(dialog, 2);
    EXPECT_TRUE(view.Checked(2));
    EXPECT_EQ(run.Modules.At(2).ProgramDirectory, "");

    // OK works through the modules in order: Lumidor (unticked) and Kadry get 0, then Atlas,
    // checked but without a folder, stops it with a warning naming the module.
    dialog.OkClick();
    ASSERT_EQ(rig.view.MessageTexts(),
              std::vector<std::string>{"Proszę ustawić katalog dla modułu Atlas!"});
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(view.closed);
    EXPECT_FALSE(dialog.ModulesConfigured());
    EXPECT_EQ(ActSuccess(), (std::vector<int>{0, 0, 0}))
        << "the modules before it took their state";

    // Set by a double-click, the folder lets "&OK" through.
    dialogs.folderAnswers = {"D:\\Atlas\\"};
    // The double-click asks for the folder again; once one is set, OK completes with {0, 0, 1}.
    view.DoubleClick(dialog, 2);
    dialog.OkClick();
    EXPECT_TRUE(dialog.ModulesConfigured());
    EXPECT_EQ(ActSuccess(), (std::vector<int>{0, 0, 1}));
}

TEST_F(DialogsTest, UncheckingOrDoubleClickingAlwaysLeavesAFolderBehindChecked) {
    run.Modules.At(0).ProgramDirectory.clear();  // checked but without folder
    FakeModulFormView view;
    ModulDialog dialog(run, view);
    dialogs.folderAnswers = {"D:\\Lumidor\\"};
    // Unticking a checked module that has no folder still asks for one, and a chosen folder ticks
    // it again.
    view.Toggle(dialog, 0);
    EXPECT_EQ(dialogs.foldersAsked, std::vector<std::string>{""});
    EXPECT_TRUE(view.Checked(0)) << "a folder chosen checks the line again";

    // A double-click on a module with a folder, the chooser cancelled: the line is checked.
    view.DoubleClick(dialog, 1);
    EXPECT_EQ(dialogs.foldersAsked.back(), "C:/Kadry/") << "in the system's own form";
    // The cancelled chooser leaves the folder in its stored backslash form.
    EXPECT_EQ(run.Modules.At(1).ProgramDirectory, "C:\\Kadry\\");
    EXPECT_TRUE(view.Checked(1));
}

TEST_F(DialogsTest, OkWithNothingCheckedCompletesAndCancelDoesNot) {
    FakeModulFormView view;
    ModulDialog dialog(run, view);
    // Unticking Lumidor leaves nothing checked; OK still counts as completed and writes 0 for
    // every module.
    view.Toggle(dialog, 0);
    dialog.OkClick();
    EXPECT_TRUE(dialog.ModulesConfigured());
    EXPECT_EQ(ActSuccess(), (std::vector<int>{0, 0, 0}));

    // Lumidor's 1 is restored so the cancel below can be seen to keep it.
    run.Modules.At(0).ActSuccess = 1;
    FakeModulFormView second;
    ModulDialog cancelled(run, second);
    second.Toggle(cancelled, 0);
    second.selected = 1;
    // Cancel closes the form without writing the toggled state, so ActSuccess stays {1, 0, 0} and
    // the dialog does not count as completed.
    cancelled.CancelClick();
    EXPECT_TRUE(second.closed);
    EXPECT_FALSE(cancelled.ModulesConfigured());
    EXPECT_EQ(ActSuccess(), (std::vector<int>{1, 0, 0}));
}

TEST_F(DialogsTest, WithoutWindowsTheModuleDialogIsNotCompleted) {
    // With no dialogs at all ShowModulForm returns false; with the fakes it returns true only when
    // the script ends in OK.
    run.dialogs = nullptr;
    EXPECT_FALSE(ShowModulForm(run));
    dialogs.modulScript = [](ModulDialog& d, FakeModulFormView&) { d.CancelClick(); };
    run.dialogs = &dialogs;
    EXPECT_FALSE(ShowModulForm(run));
    dialogs.modulScript = [](ModulDialog& d, FakeModulFormView&) { d.OkClick(); };
    EXPECT_TRUE(ShowModulForm(run));
}

}  // namespace
}  // namespace vantorell
