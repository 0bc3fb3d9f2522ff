// The wizard's step machine through a recording window and view, with scripted transfers, on
// the Linux file system in a scratch folder; and the installation-folder dialogs' logic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/InstallDir.h"
#include "app/Wizard.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "run/RunContext.h"
#include "tests/support/DiskRig.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/FileChecks.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Base address for every scripted reply. The rig gives PrepareUpdateRun the same host, and each
// reply is registered as this base followed by a path.
const std::string kServer = "http://updates.test";
// Second line of the missing-folder question. Both the branch table and the discovery test expect
// "Brak katalogu docelowego <folder>!\r\n" followed by this text.
const char kMissingFolder[] = "Czy chcesz zamknąć aplikację Vantorell?";

// The main window as the wizard drives it.
struct FakeWindow : IWizardView {
    // The last lines passed to SetWelcome. After Prepare the comparison test expects seven.
    std::vector<std::string> welcome;
    // Starts as "Info" so a test can see that Prepare replaces it. The comparison test expects
    // four spaces.
    std::string infoCaption = "Info";
    // Pages in the order shown. ShowPage drops a repeat of the page already on top, so {1, 2, 4,
    // 5} records changes of page, not calls.
    std::vector<int> pages;
    bool buttonsEnabled = true;
    // True while the wizard plays the search animation. The comparison test expects it off again
    // once the results are listed.
    bool searchSign = false;
    bool copySign = false;
    bool resultsShown = false;
    // One entry per AddResult, holding module, version and new-files text. ClearResults empties
    // it.
    std::vector<std::vector<std::string>> results;
    std::string verdict;
    // Set by ShowClosingButtons and never reset, so it tells whether the closing buttons were
    // shown at any point.
    bool closingButtons = false;
    // Starts true. Every branch row expects it false, so each run, whatever its clicks, ends with
    // the title bar hidden.
    bool titleBar = true;

    void SetWelcome(const std::vector<std::string>& lines) override { welcome = lines; }
    void SetInfoCaption(const std::string& caption) override { infoCaption = caption; }
    void ShowPage(int page) override {
        // Ignores a call that repeats the current page, so a step that shows its page twice still
        // leaves one entry.
        if (pages.empty() || pages.back() != page) pages.push_back(page);
    }
    void EnableButtons(bool enabled) override { buttonsEnabled = enabled; }
    void PlaySearchSign(bool playing) override { searchSign = playing; }
    void PlayCopySign(bool playing) override { copySign = playing; }
    void ShowResults(bool visible) override { resultsShown = visible; }
    void ClearResults() override { results.clear(); }
    void AddResult(const std::string& module, const std::string& version,
                   const std::string& newFiles) override {
        results.push_back({module, version, newFiles});
    }
    void SetVerdict(const std::string& text) override { verdict = text; }
    void ShowClosingButtons() override { closingButtons = true; }
    void HideTitleBar() override { titleBar = false; }
    // 0 means no page has been shown yet; the pages these tests see start at 1.
    int Page() const { return pages.empty() ? 0 : pages.back(); }
};

// One module of a row: its files on the server (all new), the ones the server cannot deliver,
// whether its folder exists and whether its program is running.
struct ModuleSpec {
    std::string name;
    std::vector<std::string> files;
    // These files still get an index line with their size but no reply, so fetching them fails.
    // The download-stop row uses this.
    std::set<std::string> missingOnServer = {};
    // When false, neither the folder nor the program file is created, but the catalogue entry
    // still points at root/<name>. This triggers the missing-folder question.
    bool folderExists = true;
    // Registers the module's program path as running, so the wizard treats it as in use and asks
    // the user to close it.
    bool inUse = false;
};

// A wizard over a program folder root/Vantorell/, TempDir root/tmp/temp_kbx/ and modules in
// root/<name>/.
struct WizardRig : test::DiskRig {
    // Ends with a slash because ReportWritten appends the log file name directly.
    const std::string programDir = root / "Vantorell/";
    // Rows check afterwards whether this folder is still there.
    const std::string tempDir = root / "tmp/temp_kbx/";
    FakeWindow window;
    // Created only by Start, so Start must come before any click or close.
    std::unique_ptr<Wizard> wizard;

    WizardRig() {
        // Interactive mode, so message boxes and dialogs go to the rig's view and take their
        // queued answers.
        PrepareUpdateRun(programDir, tempDir, "updates.test", /*interactive=*/true);
        // The same reply is registered for every rig, whatever modules the test adds.
        http.Reply(kServer + "/Vantorell/Update.ver", "1.90 1000\r\n");
        // The main product's shell command names a folder that does not exist.
        WriteFile(root / "registry.ini", "[HKEY_CLASSES_ROOT\\LUMIDOR\\shell\\open\\command]\n@=" +
                                             (root / "Atlas/Atlas.exe") + " \"%1\"\n");
    }

    // The name makes each body distinct, and the 3000-character padding makes it a few kilobytes.
    // For example, "contents of Pomoc/h.txt" plus padding is 23 + 3000 = 3023 bytes.
    static std::string Body(const std::string& module, const std::string& file) {
        return "contents of " + module + "/" + file + std::string(3000, 'x');
    }

    // Builds a module's index with a header line and one line per file, registers the file
    // replies, and sets up its folder, program file and catalogue entry.
    void Add(const ModuleSpec& spec) {
        // The header carries version 5.2, which the comparison test sees in the results, and the
        // number of files.
        std::string index =
            spec.name + ";5.2;" + std::to_string(spec.files.size()) + ";2024-12-19;\r\n";
        for (const std::string& file : spec.files) {
            const std::string body = Body(spec.name, file);
            // Each file line carries the exact body size, so the index agrees with what the
            // transfer delivers.
            index += file + ";2024-12-19 10:15;" + std::to_string(body.size()) + ";0;0\r\n";
            if (!spec.missingOnServer.count(file))
                http.Reply(kServer + "/" + spec.name + "/files/" + file, body);
        }
        http.Reply(kServer + "/" + spec.name + "/index.kbx", index);
        if (spec.folderExists) fs::create_directories(root / spec.name);
        // The catalogue always names root/<name>, even when that folder is not created, and the
        // program name is set to the module name.
        AddCatalogueModule(spec.name, spec.name, root / spec.name, 1).NazwaProgramu = spec.name;
        // The program file is written only into an existing folder. The discovery test deletes it
        // afterwards to force a search.
        if (spec.folderExists) WriteFile(root / (spec.name + "/" + spec.name + ".exe"), "program");
        if (spec.inUse) processes.inUse.insert(root / (spec.name + "/" + spec.name + ".exe"));
    }

    // Selects module 0 before constructing the wizard, then runs Prepare, which fills the welcome
    // page and caption before any click.
    void Start() {
        run.SelectModule(0);
        wizard = std::make_unique<Wizard>(run, window);
        wizard->Prepare();
    }

    // A substring match over every URL requested so far, so "/z.txt" matches any module's file of
    // that name.
    bool Requested(const std::string& part) const {
        for (const auto& url : http.Requests())
            if (url.find(part) != std::string::npos) return true;
        return false;
    }
    // Path the file would have after installation into root/<module>/.
    std::string Installed(const std::string& module, const std::string& file) const {
        return root / (module + "/" + file);
    }
    // WriteReport always appends to the log in the program's folder.
    bool ReportWritten() const { return test::Exists(programDir + "Vantorell.log"); }
};

// A click of the user: "D" "&Dalej" (also "&Zakończ"), "W" "&Wyjście", "X" the close box,
// "U" the "upd" start.
using Clicks = std::string;

// Each row builds a fresh rig, adds its modules, queues its answers, plays its clicks and compares
// the final step, page, verdict, files, message texts, report and temp folder.
TEST(Wizard, StepsAndBranches) {
    struct Row {
        const char* what;
        std::vector<ModuleSpec> modules;
        std::vector<std::string> params;
        Clicks clicks;
        // Answers are consumed in order by every box that asks. A row with fewer answers than
        // boxes relies on the view's behavior once the queue is empty.
        std::vector<MsgResult> answers;                  // message boxes, in order
        std::vector<std::optional<std::string>> browse;  // folder-browse answers ("" = root/Nowy)
        std::string closeWhileFetching;                  // close box during this file's transfer
        // expected
        std::optional<int> exitCode;  // of the last click
        // Value of WizardStep after the last click.
        int step;
        int page;
        // Rows that never leave the welcome page also expect a verdict. Their clicks never reach
        // the verdict step, so the text they expect was already set by then.
        std::string verdict;
        // Paths relative to the scratch root, checked as existing after the run.
        std::vector<std::string> installed;  // "module/file"
        std::vector<std::string> notInstalled;
        std::vector<std::string> messages;  // texts of the boxes shown, in order
        // Whether the log file exists in the program folder.
        bool report;
        bool tempDirLeft;
    };
    // @ROOT@ stands for the scratch folder. It is replaced per rig at check time, because each rig
    // has its own root.
    const std::string missingFolderQuestion =
        "Brak katalogu docelowego " + std::string("@ROOT@/Atlas") + "!\r\n" + kMissingFolder;
    const Row rows[] = {
        {"nothing new",
         {{"Lumidor", {}}},
         {},
         "D",
         {},
         {},
         "",
         std::nullopt,
         5,
         5,
         "Posiadana wersja jest aktualna!",
         {},
         {},
         {},
         true,
         true},
        {"nothing new, then Zakończ",
         {{"Lumidor", {}}},
         {},
         "DD",
         {},
         {},
         "",
         0,
         6,
         5,
         "Posiadana wersja jest aktualna!",
         {},
         {},
         {},
         true,
         false},
        {"results listed, all installed whatever is ticked",
         {{"Lumidor", {"a.txt"}}, {"Pomoc", {"h.txt", "i.txt"}}},
         {},
         "DD",
         {},
         {},
         "",
         std::nullopt,
         5,
         5,
         "Aktualizacja zakończona pomyślnie!",
         {"Lumidor/a.txt", "Pomoc/h.txt", "Pomoc/i.txt"},
         {},
         {},
         true,
         true},
        {"Zakończ, then Dalej does nothing",
         {{"Lumidor", {"a.txt"}}},
         {},
         "DDDD",
         {},
         {},
         "",
         std::nullopt,
         7,
         5,
         "Aktualizacja zakończona pomyślnie!",
         {"Lumidor/a.txt"},
         {},
         {},
         true,
         false},
        {"missing folder, Yes: the program ends",
         {{"Lumidor", {"a.txt"}}, {"Atlas", {"b.txt"}, {}, false}},
         {},
         "D",
         {MsgResult::Yes},
         {},
         "",
         1,
         2,
         2,
         "Aktualizacja zakończona pomyślnie!",
         {},
         {"Lumidor/a.txt"},
         {missingFolderQuestion},
         true,
         true},
        {"missing folder, No, a folder chosen",
         {{"Lumidor", {"a.txt"}}, {"Atlas", {"b.txt"}, {}, false}},
         {},
         "DD",
         {MsgResult::No},
         {"@ROOT@/Nowy"},
         "",
         std::nullopt,
         5,
         5,
         "Aktualizacja zakończona pomyślnie!",
         {"Lumidor/a.txt", "Nowy/b.txt"},
         {"Atlas/b.txt"},
         {missingFolderQuestion},
         true,
         true},
        {"missing folder, No, browse cancelled: the old folder goes on",
         {{"Lumidor", {"a.txt"}}, {"Atlas", {"b.txt"}, {}, false}},
         {},
         "DD",
         {MsgResult::No},
         {std::nullopt},
         "",
         std::nullopt,
         5,
         5,
         "Aktualizacja zakończona pomyślnie!",
         {"Lumidor/a.txt"},
         {"Atlas/b.txt"},  // the folder is still missing: the copy fails
         {missingFolderQuestion, "Błąd: Błąd kopiowania pliku b.txt!"},
         true,
         true},
        {"a module in use, the user cancels",
         {{"Lumidor", {"a.txt"}}, {"Atlas", {"b.txt"}, {}, true, true}, {"Pomoc", {"c.txt"}}},
         {},
         "DD",
         {MsgResult::Ok, MsgResult::Cancel},
         {},
         "",
         std::nullopt,
         5,
         5,
         "Aktualizacja zakończona z błędami!",
         {"Lumidor/a.txt", "Pomoc/c.txt"},
         {"Atlas/b.txt"},
         {"Proszę zamknąć program Atlas i kliknąć \"OK\" w celu dokonania aktualizacji",
          "Proszę zamknąć program Atlas i kliknąć \"OK\" w celu dokonania aktualizacji"},
         true,
         true},
        {"a download stops the update: one message per remaining module",
         {{"Lumidor", {"f0.txt", "f1.txt", "f2.txt"}, {"f1.txt"}},
          {"Atlas", {"g0.txt", "g1.txt"}},
          {"Pomoc", {"h0.txt"}}},
         {},
         "DD",
         {},
         {},
         "",
         std::nullopt,
         5,
         5,
         "Aktualizacja nie została zakończona!",
         {},
         {"Lumidor/f0.txt", "Atlas/g0.txt", "Pomoc/h0.txt"},
         {"f1.txt", "g0.txt", "h0.txt"},
         true,
         true},
        {"Wyjście on page 1",
         {{"Lumidor", {"a.txt"}}},
         {},
         "W",
         {MsgResult::Yes},
         {},
         "",
         0,
         0,
         1,
         "Aktualizacja zakończona pomyślnie!",
         {},
         {"Lumidor/a.txt"},
         {"Na pewno chcesz zakończyć?"},
         false,
         false},
        {"Wyjście answered No",
         {{"Lumidor", {"a.txt"}}},
         {},
         "W",
         {MsgResult::No},
         {},
         "",
         std::nullopt,
         0,
         1,
         "Aktualizacja zakończona pomyślnie!",
         {},
         {},
         {"Na pewno chcesz zakończyć?"},
         false,
         true},
        {"upd: the first two steps run at once",
         {{"Lumidor", {"a.txt"}}},
         {"task2", "upd"},
         "U",
         {},
         {},
         "",
         std::nullopt,
         2,
         2,
         "Aktualizacja zakończona pomyślnie!",
         {},
         {"Lumidor/a.txt"},
         {},
         false,
         true},
        {"UPD in capitals is not the upd start",
         {{"Lumidor", {"a.txt"}}},
         {"UPD"},
         "U",
         {},
         {},
         "",
         std::nullopt,
         0,
         1,
         "Aktualizacja zakończona pomyślnie!",
         {},
         {},
         {},
         false,
         true},
        {"the close box during step 4 stops the transfer",
         {{"Lumidor", {"a.txt", "big.txt", "z.txt"}}, {"Pomoc", {"h.txt"}}},
         {},
         "DD",
         {MsgResult::Yes},
         {},
         "big.txt",
         0,
         4,
         4,
         "Aktualizacja zakończona pomyślnie!",
         {},
         {"Lumidor/a.txt", "Lumidor/big.txt"},
         {"Na pewno chcesz zakończyć?"},
         false,
         false},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh rig per row, so replies, files and queued answers never leak between rows.
        WizardRig r;
        for (const ModuleSpec& spec : row.modules) r.Add(spec);
        r.run.Params = row.params;
        // Answers queued before Start, so boxes raised during Prepare or the first click also take
        // them.
        for (MsgResult answer : row.answers) r.view.answers.push_back(answer);
        for (const auto& answer : row.browse)
            r.view.browseAnswers.push_back(
                answer ? std::optional<std::string>(ReplaceAll(*answer, "@ROOT@", r.root.Path()))
                       : std::nullopt);
        // "Nowy" is created only when the first browse answer names a folder. A cancelled browse
        // leaves no such folder.
        if (!row.browse.empty() && row.browse.front()) fs::create_directories(r.root / "Nowy");
        r.Start();
        bool closed = false;
        if (!row.closeWhileFetching.empty()) {
            // Delivers bodies in 512-byte pieces, so a 3023-byte file arrives in six pieces. This
            // gives the view's event hook a chance to run while the named file is still arriving.
            r.http.SetChunkSize(512);
            r.view.onEvents = [&] {
                // Fires once, when the latest request is for the named file, and presses the close
                // box in the middle of that transfer.
                if (!closed && !r.http.Requests().empty() &&
                    r.http.Requests().back().ends_with("/" + row.closeWhileFetching)) {
                    closed = true;
                    EXPECT_EQ(r.wizard->FormClose(), std::nullopt);  // the step stops itself
                }
            };
        }

        // Keeps only the result of the last click, so earlier clicks that returned a code are not
        // checked.
        std::optional<int> exitCode;
        for (char click : row.clicks) {
            switch (click) {
                case 'D':
                    exitCode = r.wizard->DalejClick();
                    break;
                case 'W':
                    exitCode = r.wizard->WyjscieClick();
                    break;
                case 'U':
                    // "U" calls Start, which for the exact parameter "upd" runs the first two
                    // steps without clicks. The capitals row shows that "UPD" does not.
                    exitCode = r.wizard->Start();
                    break;
            }
        }

        EXPECT_EQ(exitCode, row.exitCode);
        EXPECT_EQ(r.wizard->WizardStep(), row.step);
        EXPECT_EQ(r.window.Page(), row.page);
        EXPECT_EQ(r.window.verdict, row.verdict);
        for (const std::string& file : row.installed)
            EXPECT_TRUE(test::Exists(r.root / file)) << file;
        for (const std::string& file : row.notInstalled)
            EXPECT_FALSE(test::Exists(r.root / file)) << file;
        std::vector<std::string> expectedMessages;
        for (const std::string& text : row.messages)
            expectedMessages.push_back(ReplaceAll(text, "@ROOT@", r.root.Path()));
        EXPECT_EQ(r.view.MessageTexts(), expectedMessages);
        EXPECT_EQ(r.ReportWritten(), row.report);
        EXPECT_EQ(test::Exists(r.tempDir), row.tempDirLeft);
        // Checked for every row, including those that end at the first click.
        EXPECT_FALSE(r.window.titleBar);
        if (!row.closeWhileFetching.empty()) {
            EXPECT_TRUE(closed);
            // After the close, neither the next file of the same module nor any file of the
            // following module was requested, so the transfer stopped rather than skipping one
            // file.
            EXPECT_FALSE(r.Requested("/z.txt"));
            EXPECT_FALSE(r.Requested("/Pomoc/files/"));
        }
    }
}

TEST(Wizard, ComparisonListsTheModulesWithNewFilesAndWaits) {
    WizardRig r;
    r.Add({"Lumidor", {"a.txt", "b.txt"}});
    r.Add({"Atlas", {}});
    r.Add({"Pomoc", {"h.txt"}});
    r.Start();
    EXPECT_EQ(r.window.welcome.size(), 7u);
    EXPECT_EQ(r.window.infoCaption, "    ");

    // Dalej returns no code while the wizard waits for the user on the results page.
    EXPECT_EQ(r.wizard->DalejClick(), std::nullopt);

    EXPECT_EQ(r.window.pages, (std::vector<int>{1, 2}));
    // The module with no new files gets no row. The sizes are whole kilobytes rounded down: two
    // bodies of 3025 bytes make 6050 bytes, shown as 5 kb, and 3023 bytes is shown as 2 kb.
    EXPECT_EQ(r.window.results, (std::vector<std::vector<std::string>>{
                                    {"Lumidor", "5.2", "2 (5 kb)"}, {"Pomoc", "5.2", "1 (2 kb)"}}));
    EXPECT_TRUE(r.window.resultsShown);
    EXPECT_TRUE(r.window.buttonsEnabled);
    EXPECT_FALSE(r.window.searchSign);
    EXPECT_EQ(r.run.Modules.At(1).ActSuccess, 2);
    EXPECT_EQ(r.view.statuses.back(), "Oczekiwanie na decyzję użytkownika...");

    // The second Dalej downloads and installs in one call, passing page 4 and ending on page 5.
    EXPECT_EQ(r.wizard->DalejClick(), std::nullopt);

    EXPECT_EQ(r.window.pages, (std::vector<int>{1, 2, 4, 5}));
    EXPECT_FALSE(r.window.copySign);
    EXPECT_TRUE(r.window.closingButtons);
    EXPECT_EQ(r.view.statuses.back(), "Zakończono...");
    EXPECT_EQ(r.view.gaugeMax, 8);
    // The installed file holds exactly the body served, so nothing was cut off or padded on the
    // way.
    EXPECT_EQ(ReadFile(r.Installed("Pomoc", "h.txt")), WizardRig::Body("Pomoc", "h.txt"));
}

// The only file cannot be fetched, so the verdict is the failure text. The third click, on
// "&Zakończ", then returns kExitFailure where a successful run returns 0.
TEST(Wizard, AFailedRunEndsWithTheFailureCodeAtZakoncz) {
    WizardRig r;
    r.Add({"Lumidor", {"a.txt"}, {"a.txt"}});
    r.Start();
    r.wizard->DalejClick();
    r.wizard->DalejClick();
    ASSERT_EQ(r.window.verdict, "Aktualizacja nie została zakończona!");
    EXPECT_EQ(r.wizard->DalejClick(), kExitFailure);
}

TEST(Wizard, CloseBoxOnAWaitingPageEndsAtOnce) {
    for (MsgResult answer : {MsgResult::Yes, MsgResult::No}) {
        WizardRig r;
        r.Add({"Lumidor", {"a.txt"}});
        r.Start();
        r.wizard->DalejClick();
        // Queued after the first click, so it answers the close confirmation rather than anything
        // during the comparison.
        r.view.answers.push_back(answer);
        // Yes ends at once with code 0 and removes the temp folder. No keeps the wizard on its
        // page and leaves the folder. Neither case writes the report.
        EXPECT_EQ(r.wizard->FormClose(),
                  answer == MsgResult::Yes ? std::optional<int>(0) : std::nullopt);
        EXPECT_EQ(test::Exists(r.tempDir), answer == MsgResult::No);
        EXPECT_FALSE(r.ReportWritten());
    }
}

TEST(Wizard, SettingsAndTheInfoSpotGoThroughTheView) {
    WizardRig r;
    r.Add({"Lumidor", {}});
    r.run.settings.UpdateProtocol = "HTTP";
    r.run.settings.UpdateServer = 3;
    r.run.settings.DeleteFiles = "yes";
    r.run.ServerAddress = "aktualizacje.example:8080";
    test::FakeDialogs dialogs;
    // Lets the test count the settings dialogs opened by "&Ustawienia".
    r.run.dialogs = &dialogs;
    r.Start();
    r.wizard->UstawieniaClick();
    EXPECT_EQ(dialogs.configForms.size(), 1u) << "\"&Ustawienia\" opens the settings dialog";
    // The info text shows the user ID with each "-" turned into "/", so "9999-99" appears as
    // "9999/99" and "12345" appears unchanged.
    for (const char* userId : {"9999-99", "12345"}) {
        r.run.UserID = userId;
        r.view.messages.clear();
        r.wizard->InfoClick();
        ASSERT_EQ(r.view.messages.size(), 1u);
        EXPECT_EQ(r.view.messages[0].icon, MsgIcon::Information);
        // One information box whose fields are joined by bare carriage returns, in this fixed
        // order, ending with the rig's temp folder.
        EXPECT_EQ(r.view.messages[0].text,
                  "UpdateProtocol = HTTP\rUpdateServer = 3\rDeleteFiles = yes\rUserID = " +
                      ReplaceAll(userId, "-", "/") +
                      "\rServerAddress = aktualizacje.example:8080\rTempDir = " + r.tempDir);
    }
}

// Installation discovery: a module whose program is missing is looked for through the main
// product's shell command in the registry store, which is only read.
TEST(Wizard, InstallationDiscoveryAsksAboutTheFoundFolder) {
    struct Row {
        const char* what;
        // nullopt writes an empty store, so the main product has no shell command key at all.
        std::optional<std::string> command;  // @ROOT@ for the scratch folder
        std::vector<InstallDirAnswer> answers;
        std::optional<std::string> chosen;  // in the folder dialog
        std::string expectedLabel;
        // Expected ProgramDirectory of module 0 afterwards. The row for the missing folder still
        // expects that folder to be set.
        std::string expectedDir;  // "" empty; else below root
    };
    const Row rows[] = {
        {"quoted command of an existing installation",
         "\"@ROOT@/Inny/Lumidor.exe\" \"%1\"",
         {},
         std::nullopt,
         "Znaleziono instalację systemu Lumidor w katalogu\n@ROOT@/Inny/",
         "Inny"},
        {"plain command, a new folder pointed to",
         "@ROOT@/Inny/Lumidor.exe %1",
         {InstallDirAnswer::PointNew},
         "@ROOT@/Nowy/",
         "Znaleziono instalację systemu Lumidor w katalogu\n@ROOT@/Inny/",
         "Nowy"},
        {"a folder that does not exist",
         "@ROOT@/Brak/Lumidor.exe",
         {},
         std::nullopt,
         "Nie odnaleziono instalacji systemu Lumidor",
         "Brak"},
        {"no key at all", std::nullopt, {}, std::nullopt, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WizardRig r;
        // "Inny" and "Nowy" exist for every row, and "Brak" never does. This lets the dialog's
        // existence flag be checked.
        fs::create_directories(r.root / "Inny");
        fs::create_directories(r.root / "Nowy");
        r.Add({"Lumidor", {}});
        // Without its program file the module is looked for through the shell command.
        fs::remove(r.root / "Lumidor/Lumidor.exe");
        std::string registry;
        if (row.command)
            registry += "[HKEY_CLASSES_ROOT\\LUMIDOR\\shell\\open\\command]\n@=" +
                        ReplaceAll(*row.command, "@ROOT@", r.root.Path()) + "\n";
        // Overwrites the store the rig constructor wrote, and is written even when empty.
        WriteFile(r.root / "registry.ini", registry);
        for (auto answer : row.answers) r.view.installDirAnswers.push_back(answer);
        if (row.chosen)
            r.view.installDirFormAnswers.push_back(
                ReplaceAll(*row.chosen, "@ROOT@", r.root.Path()));
        // Answers the missing-folder question when it is asked, which ends the run for the rows
        // whose folder is absent or unknown.
        r.view.answers.push_back(MsgResult::Yes);  // a missing folder ends the run
        r.Start();

        r.wizard->DalejClick();

        // With no key there is no installation dialog, and the question names an empty folder.
        if (row.expectedLabel.empty()) {
            EXPECT_TRUE(r.view.installDirChoices.empty());
            EXPECT_EQ(r.view.MessageTexts().at(0),
                      std::string("Brak katalogu docelowego !\r\n") + kMissingFolder);
        } else {
            ASSERT_EQ(r.view.installDirChoices.size(), 1u);
            EXPECT_EQ(r.view.installDirChoices[0].first,
                      ReplaceAll(row.expectedLabel, "@ROOT@", r.root.Path()));
            // The flag follows whether the folder taken from the command exists. It is false only
            // for "Brak".
            EXPECT_EQ(r.view.installDirChoices[0].second, row.expectedDir != "Brak");
        }
        const std::string expectedDir =
            row.expectedDir.empty() ? "" : FolderPath(r.root / row.expectedDir);
        EXPECT_EQ(r.run.Modules.At(0).ProgramDirectory, expectedDir);
        // The registry store was only read.
        EXPECT_EQ(ReadFile(r.root / "registry.ini"), registry);
    }
}

// The installation dialog's answers and the folder dialog's new folders.
TEST(InstallDir, AnswersOfTheInstallationDialog) {
    struct Row {
        const char* what;
        std::vector<InstallDirAnswer> answers;
        std::vector<std::optional<std::string>> folderDialog;
        // For the give-up answer, ChooseInstallDir throws ProgramEnd instead of returning.
        std::optional<std::string> expected;  // nullopt: the program ends
        int folderDialogs;
    };
    const Row rows[] = {
        {"keep the found folder", {InstallDirAnswer::Keep}, {}, "Found", 0},
        {"point to a new folder, cancel, keep",
         {InstallDirAnswer::PointNew},
         {std::nullopt},
         "Found",
         1},
        {"point to a new folder, OK", {InstallDirAnswer::PointNew}, {"@ROOT@/Other/"}, "Other", 1},
        {"give up", {InstallDirAnswer::GiveUp}, {}, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WizardRig r;
        fs::create_directories(r.root / "Found");
        for (auto answer : row.answers) r.view.installDirAnswers.push_back(answer);
        for (const auto& folder : row.folderDialog)
            r.view.installDirFormAnswers.push_back(
                folder ? std::optional<std::string>(ReplaceAll(*folder, "@ROOT@", r.root.Path()))
                       : std::nullopt);
        const std::string found = FolderPath(r.root / "Found");
        std::optional<std::string> selected;
        std::optional<int> end;
        // ChooseInstallDir either returns the folder to use or ends the program by throwing
        // ProgramEnd, whose code is captured here.
        try {
            selected = ChooseInstallDir(r.run, found);
        } catch (const ProgramEnd& e) {
            end = e.exitCode();
        }
        if (row.expected) {
            EXPECT_EQ(selected, FolderPath(r.root / *row.expected));
        } else {
            // Giving up ends with code 0, writes no report and leaves the temp folder in place.
            EXPECT_EQ(end, 0);
            EXPECT_FALSE(r.ReportWritten());
            EXPECT_TRUE(test::Exists(r.tempDir));
        }
        EXPECT_EQ(r.view.installDirForms.size(), static_cast<std::size_t>(row.folderDialogs));
        if (row.folderDialogs > 0) {
            // Each row that opens the folder dialog expects it to start in the program folder, not
            // the found one.
            EXPECT_EQ(r.view.installDirForms[0], r.programDir);
        }
    }
}

TEST(InstallDir, NewFolderCreatesEveryLevel) {
    WizardRig r;
    fs::create_directories(r.root / "Baza");
    // The relative part uses backslashes. Every missing level is created, and the joined path is
    // returned.
    EXPECT_EQ(CreateNewFolder(r.run, r.root / "Baza", "Jeden\\Dwa"), r.root / "Baza/Jeden/Dwa");
    EXPECT_TRUE(fs::is_directory(r.root / "Baza/Jeden/Dwa"));
    EXPECT_FALSE(r.run.UpdateAborted);

    WriteFile(r.root / "Baza/plik", "x");
    // "plik" is a file, so its subfolder cannot be created. The call flags the update as aborted
    // and shows one error naming the blocking path.
    CreateNewFolder(r.run, r.root / "Baza", "plik\\pod");
    EXPECT_TRUE(r.run.UpdateAborted);
    EXPECT_THAT(r.view.MessageTexts(), ::testing::ElementsAre("Błąd: Błąd tworzenia katalogu " +
                                                              r.root / "Baza/plik" + "!"));
}

}  // namespace
}  // namespace vantorell
