// The unattended run and the program's way from start-up to its end, on the Linux file system
// in a scratch folder, with scripted transfers, a fixed clock and a recording view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Program.h"
#include "app/UnattendedRun.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "dialogs/ModulDialog.h"
#include "run/RunContext.h"
#include "tests/support/DiskRig.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/FileChecks.h"
#include "tests/support/TinyPe.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using test::Native;
using test::ReadFile;
using test::WriteFile;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kServer = "http://updates.test";
const platform::LocalTime kIndexTime{2024, 12, 19, 10, 15, 0};
const char kAborted[] = "Błąd: Aktualizacja nie została zakończona!";

// One run on disk: the program in root/Vantorell/, the private temporary folder in
// root/tmp/temp_kbx/, every module in root/<name>/, and a server whose version file announces
// the running version.
struct DiskRun : test::DiskRig {
    const std::string programDir = root / "Vantorell/";
    const std::string tempDir = root / "tmp/temp_kbx/";

    DiskRun() {
        PrepareUpdateRun(programDir, tempDir, "updates.test", /*interactive=*/false);
        http.Reply(kServer + "/Vantorell/Update.ver", "1.90 1000\r\n");
    }

    // The running program file, in the program's folder.
    void RunAs(const std::string& fileName) {
        env.programFile = programDir + fileName;
        WriteFile(env.programFile, "running program");
    }

    static std::string Body(const std::string& module, const std::string& file) {
        return "contents of " + module + "/" + file;
    }

    // Publishes a module: its index lists newFiles (all missing locally, so all new) with the
    // index time; a file in missingOnServer is listed but cannot be fetched.
    void Publish(const std::string& name, const std::vector<std::string>& newFiles,
                 const std::set<std::string>& missingOnServer = {}) {
        std::string index = name + ";5.2;" + std::to_string(newFiles.size()) + ";2024-12-19;\r\n";
        for (const std::string& file : newFiles) {
            const std::string body = Body(name, file);
            index += file + ";2024-12-19 10:15;" + std::to_string(body.size()) + ";0;0\r\n";
            if (!missingOnServer.count(file))
                http.Reply(kServer + "/" + name + "/files/" + Native(file), body);
        }
        http.Reply(kServer + "/" + name + "/index.kbx", index);
    }

    // A catalogue entry for a published module; its folder root/<name>/ exists unless told.
    TProg& AddModule(const std::string& name, std::int8_t actSuccess,
                     const std::vector<std::string>& newFiles = {}, bool folderExists = true,
                     const std::set<std::string>& missingOnServer = {}) {
        Publish(name, newFiles, missingOnServer);
        if (folderExists) fs::create_directories(root / name);
        return AddCatalogueModule(name, name, root / name, actSuccess);
    }

    // An installed file that carries the index time: the index has nothing newer for it.
    void MakeCurrent(const std::string& module, const std::string& file) {
        const std::string path = root / (module + "/" + file);
        WriteFile(path, "installed");
        ASSERT_TRUE(disk.SetLastWriteTime(path, kIndexTime));
    }

    // The exit code of a program end; nullopt when the run returned (its normal end).
    std::optional<int> Run() {
        try {
            RunUnattended(run);
            return std::nullopt;
        } catch (const ProgramEnd& end) {
            return end.exitCode();
        }
    }

    // Server paths asked for whose URL contains part, in order.
    std::vector<std::string> Asked(const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& url : http.Requests())
            if (url.find(part) != std::string::npos) out.push_back(url.substr(kServer.size()));
        return out;
    }
    std::vector<std::string> IndexesAsked() const {
        std::vector<std::string> out;
        for (const std::string& path : Asked("/index.kbx"))
            if (path.size() >= 9 && path.compare(path.size() - 9, 9, "index.kbx") == 0)
                out.push_back(path);
        return out;
    }

    std::string Installed(const std::string& module, const std::string& file) const {
        return root / (module + "/" + Native(file));
    }
    std::string Log() { return codePage.FromAnsi(ReadFile(programDir + "Vantorell.log")); }
    std::string ReportFile(const std::string& userId = "1234-56") const {
        return tempDir + userId + "_05-03-2024_14-07-09.txt";
    }
    bool HasError(const std::string& line) const {
        return std::find(run.ErrorLines.begin(), run.ErrorLines.end(), line) !=
               run.ErrorLines.end();
    }
};

// ---- RunUnattended ---------------------------------------------------------------------------

TEST(UnattendedRun, UpdatesTheSelectedModulesAndClearsTheTemporaryFolder) {
    DiskRun r;
    r.AddModule("Lumidor", 1, {"a.txt", "bin\\b.dll"});
    r.AddModule("Atlas", 0, {"x.txt"});
    r.AddModule("Pomoc", 1, {"help.chm"});

    EXPECT_EQ(r.Run(), std::nullopt);

    EXPECT_TRUE(r.view.splashStatusLine);
    EXPECT_EQ(r.view.statuses, (std::vector<std::string>{
                                   "Uruchamianie procesu...",
                                   "Pobieranie informacji o wersji programu Vantorell...",
                                   "Pobieranie informacji o nowej wersji...",
                                   "Trwa pobieranie składników...",
                                   "Pobieranie pliku a.txt",
                                   "Pobieranie pliku bin\\b.dll",
                                   "Pobieranie pliku help.chm",
                                   "Trwa instalowanie składników...",
                               }));
    EXPECT_EQ(r.IndexesAsked(),
              (std::vector<std::string>{"/Lumidor/index.kbx", "/Pomoc/index.kbx"}));
    EXPECT_EQ(r.Asked("index.kbx-del"),
              (std::vector<std::string>{"/Lumidor/index.kbx-del", "/Pomoc/index.kbx-del"}));
    for (const auto& [module, file] : {std::pair<std::string, std::string>{"Lumidor", "a.txt"},
                                       {"Lumidor", "bin\\b.dll"},
                                       {"Pomoc", "help.chm"}}) {
        EXPECT_EQ(ReadFile(r.Installed(module, file)), DiskRun::Body(module, file)) << file;
        EXPECT_EQ(r.disk.GetLastWriteTime(r.Installed(module, file)), kIndexTime) << file;
    }
    EXPECT_FALSE(test::Exists(r.Installed("Atlas", "x.txt")));
    EXPECT_EQ(r.run.Modules.At(1).ActSuccess, 0);
    EXPECT_FALSE(r.run.RunFailed);
    EXPECT_TRUE(r.run.ErrorLines.empty());
    EXPECT_THAT(r.Log(), HasSubstr(" pobrano wersję 5.2 programu Lumidor (2 plików o łącznej "
                                   "wielkości 1kb) Vantorell w wersji 1.90\r\n"));
    EXPECT_THAT(r.Log(), HasSubstr(" pobrano wersję 5.2 programu Pomoc (1 plików"));
    EXPECT_EQ(r.Asked("/log.php").size(), 1u);
    EXPECT_FALSE(test::Exists(r.tempDir));
    // What says what is current is asked for fresh past any cache; the files themselves not.
    EXPECT_EQ(
        r.http.FreshRequests(),
        (std::vector<std::string>{kServer + "/Vantorell/Update.ver", kServer + "/Lumidor/index.kbx",
                                  kServer + "/Pomoc/index.kbx", kServer + "/Lumidor/index.kbx-del",
                                  kServer + "/Pomoc/index.kbx-del"}));
}

TEST(UnattendedRun, WithoutASelectedModuleOnlyTheReportIsMade) {
    DiskRun r;
    r.AddModule("Lumidor", 0, {"a.txt"});
    r.AddModule("Atlas", 0, {"b.txt"});

    EXPECT_EQ(r.Run(), std::nullopt);

    EXPECT_TRUE(r.IndexesAsked().empty());
    EXPECT_TRUE(r.Asked("/files/").empty());
    EXPECT_EQ(r.view.statuses.back(), "Pobieranie informacji o nowej wersji...");
    EXPECT_EQ(r.Asked("/log.php").size(), 1u);
    EXPECT_TRUE(test::Exists(r.ReportFile()));
    EXPECT_FALSE(r.run.RunFailed);
}

TEST(UnattendedRun, SelectedModulesUpToDateAreMarkedAndTheirSubfoldersStay) {
    DiskRun r;
    r.AddModule("Lumidor", 1, {"a.txt"});
    r.MakeCurrent("Lumidor", "a.txt");
    r.AddModule("Atlas", 0, {"b.txt"});
    r.AddModule("Pomoc", 1);  // an index without entries

    EXPECT_EQ(r.Run(), std::nullopt);

    EXPECT_EQ(r.run.Modules.At(0).ActSuccess, 2);
    EXPECT_EQ(r.run.Modules.At(1).ActSuccess, 0);
    EXPECT_EQ(r.run.Modules.At(2).ActSuccess, 2);
    EXPECT_TRUE(r.Asked("/files/").empty());
    EXPECT_EQ(ReadFile(r.Installed("Lumidor", "a.txt")), "installed");
    EXPECT_TRUE(fs::is_directory(r.tempDir + "0"));
    EXPECT_FALSE(test::Exists(r.tempDir + "1"));
    EXPECT_TRUE(fs::is_directory(r.tempDir + "2"));
    EXPECT_TRUE(test::Exists(r.ReportFile()));
    const std::string log = r.Log();
    EXPECT_THAT(log, HasSubstr(" Posiadana wersja jest aktualna (5.2)\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("pobrano")));
}

// Positions above 127 do not fit the signed 8-bit counter of the original; here the whole
// catalogue is visited and the subfolders go on counting.
TEST(UnattendedRun, EveryModuleOfALargeCatalogueIsVisited) {
    for (int count : {128, 130}) {
        DiskRun r;
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            const std::string name = "M" + std::to_string(i);
            r.AddModule(name, 1);
            expected.push_back("/" + name + "/index.kbx");
        }

        EXPECT_EQ(r.Run(), std::nullopt) << count;

        EXPECT_EQ(r.IndexesAsked(), expected) << count;
        EXPECT_TRUE(fs::is_directory(r.tempDir + std::to_string(count - 1))) << count;
        EXPECT_TRUE(fs::is_directory(r.tempDir + "127")) << count;
        EXPECT_FALSE(test::Exists(r.tempDir + std::to_string(count))) << count;
        for (int i = 0; i < count; ++i) EXPECT_EQ(r.run.Modules.At(i).ActSuccess, 2) << i;
    }
}

TEST(UnattendedRun, AMissingModuleFolderEndsTheRunBeforeAnyDownload) {
    DiskRun r;
    r.AddModule("Lumidor", 1, {"a.txt"});
    r.AddModule("Atlas", 1, {"b.txt"}, /*folderExists=*/false);
    r.AddModule("Pomoc", 1, {"c.txt"});

    EXPECT_EQ(r.Run(), kExitFailure);

    // The folder is named in the system's own form.
    EXPECT_TRUE(r.HasError("Błąd: Brak katalogu " + r.root / "Atlas" + " !"));
    EXPECT_TRUE(r.run.RunFailed);
    EXPECT_EQ(r.IndexesAsked(), std::vector<std::string>{"/Lumidor/index.kbx"});
    EXPECT_TRUE(r.Asked("/files/").empty());
    EXPECT_FALSE(test::Exists(r.Installed("Lumidor", "a.txt")));
    EXPECT_THAT(r.Log(), HasSubstr("Błąd: Brak katalogu "));
    EXPECT_TRUE(test::Exists(r.ReportFile()));
}

TEST(UnattendedRun, AFailedDownloadLeavesEachModuleAfterOneAttemptAndInstallsNothing) {
    DiskRun r;
    r.AddModule("Lumidor", 1, {"f0.txt", "f1.txt", "f2.txt", "f3.dll", "f4.txt", "f5.txt"}, true,
                {"f3.dll"});
    r.AddModule("Atlas", 1, {"g0.txt", "g1.txt"});
    r.AddModule("Pomoc", 1, {"h0.txt", "h1.txt"});

    EXPECT_EQ(r.Run(), kExitFailure);

    EXPECT_EQ(r.Asked("/files/"),
              (std::vector<std::string>{"/Lumidor/files/f0.txt", "/Lumidor/files/f1.txt",
                                        "/Lumidor/files/f2.txt", "/Lumidor/files/f3.dll",
                                        "/Atlas/files/g0.txt", "/Pomoc/files/h0.txt"}));
    // The failure that stopped the downloads follows the fixed line, naming the file.
    EXPECT_THAT(r.run.ErrorLines, ::testing::ElementsAre(
                                      kAborted, "Przyczyna: HTTP/1.1 404 Not Found (plik f3.dll)"));
    for (const char* file : {"f0.txt", "f1.txt", "f2.txt"})
        EXPECT_FALSE(test::Exists(r.Installed("Lumidor", file))) << file;
    EXPECT_FALSE(test::Exists(r.Installed("Atlas", "g0.txt")));
    EXPECT_FALSE(test::Exists(r.Installed("Pomoc", "h0.txt")));
    EXPECT_TRUE(r.Asked("index.kbx-del").empty());
    // The files that did arrive were never installed: the log must not call this an update.
    EXPECT_TRUE(r.run.RunFailed);
    const std::string log = r.Log();
    EXPECT_THAT(log, HasSubstr(std::string(kAborted) +
                               "\r\nPrzyczyna: HTTP/1.1 404 Not Found (plik f3.dll)\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("pobrano")));
    EXPECT_TRUE(test::Exists(r.ReportFile()));
}

TEST(UnattendedRun, FilesFetchedAtOnceAreSettledInIndexOrderWhateverOrderTheyArriveIn) {
    DiskRun r;
    r.run.settings.ParallelDownloads = 3;
    const std::vector<std::string> files{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt"};
    r.AddModule("Lumidor", 1, files, true, {"f2.txt"});
    // A socket that could not be bound only skips a plain file of an unattended run.
    r.http.Fail(kServer + "/Lumidor/files/f2.txt", TransferErrorClass::CouldNotBind, "bind");
    r.http.SetBatchOrder({4, 2, 0, 3, 1});

    EXPECT_EQ(r.Run(), std::nullopt);

    EXPECT_EQ(r.http.BatchParallel(), 3u);
    EXPECT_EQ(r.Asked("/files/"),
              (std::vector<std::string>{"/Lumidor/files/f4.txt", "/Lumidor/files/f2.txt",
                                        "/Lumidor/files/f0.txt", "/Lumidor/files/f3.txt",
                                        "/Lumidor/files/f1.txt"}));
    EXPECT_EQ(r.run.ErrorLines, std::vector<std::string>{"Ostrzeżenie HTTP bind na pliku f2.txt!"});
    for (const std::string& file : files) {
        if (file == "f2.txt")
            EXPECT_FALSE(test::Exists(r.Installed("Lumidor", file)));
        else
            EXPECT_EQ(ReadFile(r.Installed("Lumidor", file)), DiskRun::Body("Lumidor", file));
    }
    // The status line names the file the run waits for, in the index's order.
    std::vector<std::string> named;
    for (const std::string& status : r.view.statuses)
        if (status.starts_with("Pobieranie pliku ")) named.push_back(status.substr(17));
    EXPECT_EQ(named, (std::vector<std::string>{"f0.txt", "f1.txt"}));
}

TEST(UnattendedRun, AProgramInUseStopsTheRunAfterTheModulesBeforeIt) {
    DiskRun r;
    r.AddModule("Lumidor", 1, {"a.txt"});
    r.AddModule("Atlas", 1, {"b.txt"});
    r.AddModule("Pomoc", 1, {"c.txt"});
    WriteFile(r.Installed("Atlas", "Atlas.exe"), "running");
    r.processes.inUse.insert(r.Installed("Atlas", "Atlas.exe"));

    EXPECT_EQ(r.Run(), kExitFailure);

    EXPECT_EQ(ReadFile(r.Installed("Lumidor", "a.txt")), DiskRun::Body("Lumidor", "a.txt"));
    EXPECT_FALSE(test::Exists(r.Installed("Atlas", "b.txt")));
    EXPECT_FALSE(test::Exists(r.Installed("Pomoc", "c.txt")));
    EXPECT_EQ(r.run.Modules.At(0).ActSuccess, 1);
    EXPECT_EQ(r.run.Modules.At(1).ActSuccess, 0);
    EXPECT_EQ(r.run.Modules.At(2).ActSuccess, 1);
    EXPECT_TRUE(r.HasError("Błąd: Program Atlas.exe w użyciu - aktualizacja niemożliwa!"));
    EXPECT_TRUE(r.run.RunFailed);
    EXPECT_EQ(r.Asked("index.kbx-del"), std::vector<std::string>{"/Lumidor/index.kbx-del"});
    // The temporary folder stays, with the files of the modules not installed.
    EXPECT_FALSE(test::Exists(r.tempDir + "0"));
    EXPECT_EQ(ReadFile(r.tempDir + "2/0;c.txt"), DiskRun::Body("Pomoc", "c.txt"));
    EXPECT_TRUE(test::Exists(r.ReportFile()));
    EXPECT_THAT(r.Log(), HasSubstr("Błąd: Program Atlas.exe w użyciu - aktualizacja niemożliwa!"));
}

TEST(UnattendedRun, TheInstalledVersionIsReadBeforeTheGuardLetsTheModuleThrough) {
    test::TinyPeOptions versioned;
    versioned.translation = std::make_pair(std::uint16_t{0x0415}, std::uint16_t{0x04E2});
    versioned.tables = {{"041504e2", {{"ProductVersion", "1.90.0.0"}}}};
    struct Case {
        const char* what;
        std::string exePath;
        std::optional<std::string> exeBytes;  // nullopt: no file yet
        const char* oldVer;
    };
    const Case cases[] = {
        {"program with a version", "Prog.exe", test::BuildTinyPe(versioned), "1.90"},
        {"program not installed yet", "Nowy.exe", std::nullopt, ""},
        {"program without version information", "Prog.exe", std::string("#!/bin/sh\n"), ""},
        {"module without a program file", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        DiskRun r;
        TProg& module = r.AddModule("Lumidor", 1, {"data.txt"});
        module.ExePath = c.exePath;
        if (c.exeBytes) WriteFile(r.Installed("Lumidor", c.exePath), *c.exeBytes);

        EXPECT_EQ(r.Run(), std::nullopt) << c.what;

        EXPECT_EQ(module.OldVer, c.oldVer) << c.what;
        EXPECT_EQ(ReadFile(r.Installed("Lumidor", "data.txt")),
                  DiskRun::Body("Lumidor", "data.txt"))
            << c.what;
        EXPECT_TRUE(r.run.ErrorLines.empty()) << c.what;
    }
}

// Notes what the program file holds when the comparison begins.
class ProbeView : public test::FakeView {
public:
    std::string programFile;
    std::optional<std::string> atComparison;
    void SetStatus(const std::string& text) override {
        FakeView::SetStatus(text);
        if (text == "Pobieranie informacji o nowej wersji...") atComparison = ReadFile(programFile);
    }
};

TEST(UnattendedRun, TheProgramsCopyTakesOverInsteadOfTheVersionCheck) {
    for (const char* copyName : {"_Vantorell.exe", "_VANTORELL.exe"}) {
        DiskRun r;
        ProbeView view;
        view.programFile = r.programDir + "Vantorell.exe";
        r.run.view = &view;
        WriteFile(r.programDir + "Vantorell.exe", "old program");
        r.RunAs(copyName);
        r.AddModule("Lumidor", 1, {"a.txt"});

        EXPECT_EQ(r.Run(), std::nullopt) << copyName;

        EXPECT_TRUE(r.Asked("Update.ver").empty()) << copyName;
        EXPECT_EQ(view.atComparison, "running program") << copyName;
        EXPECT_EQ(std::count(view.statuses.begin(), view.statuses.end(),
                             "Pobieranie informacji o wersji programu Vantorell..."),
                  0)
            << copyName;
        EXPECT_EQ(ReadFile(r.Installed("Lumidor", "a.txt")), DiskRun::Body("Lumidor", "a.txt"))
            << copyName;
        EXPECT_TRUE(r.run.ErrorLines.empty()) << copyName;
    }
}

TEST(UnattendedRun, CheckTargetDirAcceptsTheOwnFolderAndExistingEntries) {
    DiskRun r;
    fs::create_directories(r.root / "Lumidor");
    WriteFile(r.root / "plik", "x");
    const std::string own = r.programDir.substr(0, r.programDir.size() - 1);
    struct Case {
        std::string dir;
        bool expected;
    };
    const Case cases[] = {
        {own, true},
        {UpperCase(own), true},  // nothing exists there: only the own folder's name matches
        {ReplaceAll(own, "/", "\\"), true},
        {r.root / "Lumidor", true},
        {FolderPath(r.root / "Lumidor").substr(0, FolderPath(r.root / "Lumidor").size() - 1), true},
        {r.root / "plik", true},  // a regular file reports the archive bit on Linux
        {r.root / "Brak", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckTargetDir(r.run, c.dir), c.expected) << c.dir;
}

// ---- RunProgram: start-up to the end ---------------------------------------------------------

// A whole program run: the settings file names the main product, the server's module list
// names it (and, when asked, a module the settings do not know), TEMP leads to the scratch
// folder and the customer identifier is missing.
struct ProgramRun : DiskRun {
    ProgramRun(std::vector<std::string> params, bool mainInstalled, bool unknownModule = false) {
        run.Params = std::move(params);
        env.variables["TEMP"] = root / "tmp";
        WriteFile(programDir + "Vantorell.ini",
                  "[Main]\r\nIniVer=2\r\n[Lumidor]\r\nID=Lumidor\r\nProgramDirectory=" +
                      (root / "Lumidor/") + "\r\nActualization=1\r\n");
        std::string list = "Lumidor;/Lumidor/index.kbx;/Lumidor/files/;Lumidor.exe\r\n";
        if (unknownModule) list += "Atlas;/Atlas/index.kbx;/Atlas/files/;Atlas.exe\r\n";
        http.Reply(kServer + "/Vantorell/ModulesList.txt", list);
        run.dialogs = &dialogs;
        fs::create_directories(root / "Lumidor");
        if (mainInstalled) WriteFile(Installed("Lumidor", "Lumidor.exe"), "main product");
        Publish("Lumidor", {"a.txt"});
    }

    ProgramResult Start() { return RunProgram(run); }
    std::string ReportFile() const { return DiskRun::ReportFile("9999-99"); }
    test::FakeDialogs dialogs;
    bool RanUnattended() const { return !Asked("/Lumidor/index.kbx").empty(); }
};

TEST(Program, ThePromptIsAskedOnlyWhenInteractiveAndTheMainProductIsInstalled) {
    struct Case {
        std::vector<std::string> params;
        bool mainInstalled;
        MsgResult answer;
        int prompts;
        ProgramOutcome outcome;
    };
    const Case cases[] = {
        {{}, true, MsgResult::No, 1, ProgramOutcome::Ended},  // also the time-out
        {{}, true, MsgResult::Cancel, 1, ProgramOutcome::Ended},
        {{}, true, MsgResult::Yes, 1, ProgramOutcome::Interactive},
        {{}, false, MsgResult::No, 0, ProgramOutcome::Interactive},
        {{"TASK"}, true, MsgResult::Yes, 0, ProgramOutcome::Ended},
        {{"upd", "task"}, true, MsgResult::Yes, 0, ProgramOutcome::Ended},
    };
    for (const Case& c : cases) {
        ProgramRun r(c.params, c.mainInstalled);
        r.view.interactiveAnswer = c.answer;
        const std::string what = ::testing::PrintToString(c.params) +
                                 (c.mainInstalled ? " installed " : " absent ") +
                                 std::to_string(static_cast<int>(c.answer));

        ProgramResult result = r.Start();

        EXPECT_EQ(r.view.interactivePrompts, c.prompts) << what;
        EXPECT_EQ(result.outcome, c.outcome) << what;
        EXPECT_EQ(result.exitCode, kExitOk) << what;
        const bool unattended = c.outcome == ProgramOutcome::Ended;
        EXPECT_EQ(r.run.InteractiveMode, !unattended) << what;
        EXPECT_EQ(r.RanUnattended(), unattended) << what;
        if (unattended) {
            EXPECT_EQ(ReadFile(r.Installed("Lumidor", "a.txt")), DiskRun::Body("Lumidor", "a.txt"))
                << what;
            EXPECT_FALSE(test::Exists(r.tempDir)) << what;
        }
    }
}

TEST(Program, AnUnknownModuleNeedsTheModuleDialogCompleted) {
    const std::string gateError =
        "Błąd: Nie wykonano konfiguracji modułów. Program zostanie zakończony.";
    struct Case {
        std::vector<std::string> params;
        bool unknownModule;
        bool completed;
        int dialogs;
        ProgramOutcome outcome;
        int exitCode;
    };
    const Case cases[] = {
        // Nobody answers a scheduled job: the dialog is not shown and counts as not completed.
        {{"task"}, true, false, 0, ProgramOutcome::Ended, kExitFailure},
        {{"task"}, true, true, 0, ProgramOutcome::Ended, kExitFailure},
        {{"task"}, false, false, 0, ProgramOutcome::Ended, kExitOk},
        {{}, true, false, 1, ProgramOutcome::Ended, kExitFailure},
        {{}, true, true, 1, ProgramOutcome::Interactive, kExitOk},
    };
    for (const Case& c : cases) {
        ProgramRun r(c.params, /*mainInstalled=*/false, c.unknownModule);
        // The new module asks for its folder when checked; "&OK" completes the dialog.
        r.Publish("Atlas", {"b.txt"});
        const std::string atlasDir = r.root / "Atlas/";
        fs::create_directories(atlasDir);
        r.dialogs.folderAnswers = {atlasDir};
        r.dialogs.modulScript = [&c](ModulDialog& d, test::FakeModulFormView& v) {
            v.Toggle(d, 1);
            if (c.completed) {
                d.OkClick();
            } else {
                d.CancelClick();
            }
        };
        const std::string what = ::testing::PrintToString(c.params) +
                                 (c.unknownModule ? " unknown" : " known") +
                                 (c.completed ? " completed" : " not completed");

        ProgramResult result = r.Start();

        EXPECT_EQ(r.dialogs.modulForms.size(), static_cast<std::size_t>(c.dialogs)) << what;
        if (c.completed && c.outcome == ProgramOutcome::Ended && c.exitCode == kExitOk) {
            EXPECT_EQ(ReadFile(r.Installed("Atlas", "b.txt")), DiskRun::Body("Atlas", "b.txt"))
                << what << ": the new module is updated in its chosen folder";
        }
        EXPECT_EQ(result.outcome, c.outcome) << what;
        EXPECT_EQ(result.exitCode, c.exitCode) << what;
        const bool stopped = c.exitCode == kExitFailure;
        EXPECT_EQ(r.run.RunFailed, stopped) << what;
        if (stopped) {
            EXPECT_FALSE(r.RanUnattended()) << what;
            EXPECT_TRUE(test::Exists(r.ReportFile())) << what;
            if (r.run.InteractiveMode) {
                ASSERT_EQ(r.view.MessageTexts(), std::vector<std::string>{gateError}) << what;
                EXPECT_EQ(r.view.messages[0].icon, MsgIcon::Warning) << what;
            } else {
                EXPECT_TRUE(r.HasError(gateError)) << what;
                EXPECT_THAT(r.Log(), HasSubstr(gateError + "\r\n")) << what;
            }
        }
    }
}

TEST(Program, AFailedRunEndsWithTheFailureExitCode) {
    ProgramRun r({"task"}, true);
    fs::remove_all(r.root / "Lumidor");

    ProgramResult result = r.Start();

    EXPECT_EQ(result.outcome, ProgramOutcome::Ended);
    EXPECT_EQ(result.exitCode, kExitFailure);
    EXPECT_THAT(r.Log(), HasSubstr("Błąd: Brak katalogu "));
}

TEST(Program, TheHandOverToANewerCopyEndsWithoutFailure) {
    ProgramRun r({"task"}, true);
    r.http = test::ScriptedHttpClient();
    r.http.Reply(kServer + "/Vantorell/ModulesList.txt",
                 "Lumidor;/Lumidor/index.kbx;/Lumidor/files/;Lumidor.exe\r\n");
    r.Publish("Lumidor", {"a.txt"});
    r.http.Reply(kServer + "/Vantorell/Update.ver", "1.95 2048\r\n");
    r.http.Reply(kServer + "/Vantorell/Vantorell.zip", "PK package bytes");
    r.http.Reply(kServer + "/Vantorell/Vantorell.zip.sig", "signature");
    r.signature.trusted.insert("PK package bytes");
    r.archive.packageBytes = "PK package bytes";
    r.archive.entries = {{"_Vantorell.exe", test::kSignedNewProgram},
                         {"_Vantorell.exe.sig", "signature"}};

    ProgramResult result = r.Start();

    EXPECT_EQ(result.outcome, ProgramOutcome::Ended);
    EXPECT_EQ(result.exitCode, kExitOk);
    EXPECT_EQ(r.processes.started, std::vector<std::string>{r.tempDir + "Vantorell.cmd"});
    EXPECT_FALSE(r.RanUnattended());
    EXPECT_FALSE(test::Exists(r.programDir + "Vantorell.log"));  // no report
}

// The obsolete-file list cannot be stored when its name in the temporary folder is taken by
// a folder: a failure that no step of the run handles.
TEST(Program, AFailureNoStepHandlesIsReportedAndEndsTheProgram) {
    ProgramRun r({"task"}, true);
    fs::create_directories(r.tempDir + "index.kbx-del");

    ProgramResult result = r.Start();

    EXPECT_EQ(result.outcome, ProgramOutcome::Ended);
    EXPECT_EQ(result.exitCode, kExitFailure);
    EXPECT_TRUE(r.run.RunFailed);
    EXPECT_EQ(ReadFile(r.Installed("Lumidor", "a.txt")), DiskRun::Body("Lumidor", "a.txt"));
    EXPECT_THAT(r.Log(),
                HasSubstr("Błąd: Nie można utworzyć pliku " + r.tempDir + "index.kbx-del"));
    EXPECT_TRUE(test::Exists(r.ReportFile()));
}

// ---- One run at a time -----------------------------------------------------------------------

TEST(Program, OneRunAtATimeAndASecondStartEndsWithItsOwnExitCode) {
    const std::string busy =
        "Błąd: Inna kopia programu Vantorell jest już uruchomiona. Program zostanie zakończony.";
    enum class LockFile { Free, HeldByAnotherRun, PlantedLink };
    struct Case {
        LockFile lock;
        int exitCode;
    };
    for (const Case& c :
         {Case{LockFile::Free, kExitOk}, Case{LockFile::HeldByAnotherRun, kExitBusy},
          Case{LockFile::PlantedLink, kExitFailure}}) {
        ProgramRun r({"task"}, true);
        r.run.build.runLockWaitSeconds = 0;
        const std::string lockFile = r.programDir + "Vantorell.lock";
        const std::string victim = r.root / "victim";
        WriteFile(victim, "precious");
        platform::LockAttempt other;
        if (c.lock == LockFile::HeldByAnotherRun) {
            other = r.disk.LockFile(lockFile, 0);
            ASSERT_EQ(other.outcome, platform::LockOutcome::Held);
        }
        if (c.lock == LockFile::PlantedLink) fs::create_symlink(victim, lockFile);
        const std::string what = std::to_string(static_cast<int>(c.lock));

        ProgramResult result = r.Start();

        EXPECT_EQ(result.outcome, ProgramOutcome::Ended) << what;
        EXPECT_EQ(result.exitCode, c.exitCode) << what;
        EXPECT_EQ(ReadFile(victim), "precious") << what;
        if (c.lock == LockFile::Free) {
            EXPECT_TRUE(r.RanUnattended()) << what;
            // The lock lasts as long as the run's context (the wizard runs after RunProgram).
            EXPECT_EQ(r.disk.LockFile(lockFile, 0).outcome, platform::LockOutcome::Busy);
            continue;
        }
        // Nothing of the other run's work is touched: no request, no file, no report.
        EXPECT_TRUE(r.http.Requests().empty()) << what;
        EXPECT_FALSE(test::Exists(r.Installed("Lumidor", "a.txt"))) << what;
        EXPECT_FALSE(test::Exists(r.ReportFile())) << what;
        const std::string message =
            c.lock == LockFile::HeldByAnotherRun
                ? busy
                : "Błąd: Nie można utworzyć pliku blokady " + lockFile + "!";
        // A scheduled job shows no box: the reason is in the log, once.
        EXPECT_TRUE(r.view.MessageTexts().empty()) << what;
        EXPECT_EQ(r.Log(), "05-03-2024 14:07 " + message + "\r\n") << what;
    }
}

// A run that nobody answers never waits for a click: a box the core would show (here the busy
// lock, the module list that cannot be read, a debug diagnostic) goes to the log and takes its
// default answer. Started by hand, the same box is shown.
TEST(Program, AnUnattendedRunShowsNoBoxThatNeedsAnAnswer) {
    const std::string busy =
        "Błąd: Inna kopia programu Vantorell jest już uruchomiona. Program zostanie zakończony.";
    struct Case {
        std::vector<std::string> params;
        bool lockHeld;
        int exitCode;
        std::vector<std::string> boxes;
        std::string log;
    };
    const Case cases[] = {
        {{"task"}, true, kExitBusy, {}, busy},
        {{"debug", "selfupdate"}, true, kExitBusy, {}, busy},
        {{}, true, kExitBusy, {busy}, busy},
        {{"task", "debug"}, false, kExitFailure, {}, "Błąd pobierania informacji o modułach!"},
    };
    for (const Case& c : cases) {
        ProgramRun r(c.params, false);
        r.run.build.runLockWaitSeconds = 0;
        platform::LockAttempt other;
        if (c.lockHeld) other = r.disk.LockFile(r.programDir + "Vantorell.lock", 0);
        else r.http.Reply(kServer + "/Vantorell/ModulesList.txt", "");
        const std::string what = c.params.empty() ? "(none)" : c.params[0];

        ProgramResult result = r.Start();

        EXPECT_EQ(result.exitCode, c.exitCode) << what;
        EXPECT_EQ(r.view.MessageTexts(), c.boxes) << what;
        EXPECT_THAT(r.Log(), HasSubstr(c.log)) << what;
        EXPECT_EQ(r.run.view, &r.view) << what;  // the caller's view again afterwards
    }
}

// ---- The journal of an interrupted run -------------------------------------------------------

// Thrown where the process would have been killed; no handler of the program catches it.
struct Killed {};

// The real disk, with a kill at one chosen operation: that operation is done (a created file
// stays), and from then on nothing reaches the disk any more.
class KillingDisk : public platform::posix::PosixFileSystem {
public:
    std::function<bool(const std::string& operation, const std::string& path)> killAt;
    bool dead = false;

    bool DeleteFile(const std::string& p) override {
        return !dead && Done("delete", p, PosixFileSystem::DeleteFile(p));
    }
    bool RemoveDirectory(const std::string& p) override {
        return !dead && Done("rmdir", p, PosixFileSystem::RemoveDirectory(p));
    }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        return !dead && Done("replace", to, PosixFileSystem::ReplaceFile(from, to));
    }
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& p, bool append) override {
        if (dead) return nullptr;
        auto stream = PosixFileSystem::OpenWrite(p, append);
        Done("open", p, true);
        return stream;
    }
    // A download handed over beside its target.
    bool MoveWithinVolume(const std::string& from, const std::string& to) override {
        return !dead && Done("move", to, PosixFileSystem::MoveWithinVolume(from, to));
    }

private:
    bool Done(const char* operation, const std::string& path, bool result) {
        if (killAt && killAt(operation, Native(path))) {
            dead = true;
            throw Killed{};
        }
        return result;
    }
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every file below folder whose name ends with one of the endings.
std::vector<std::string> FilesEndingWith(const std::string& folder,
                                         const std::vector<std::string>& endings) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string();
        for (const auto& end : endings)
            if (EndsWith(name, end)) found.push_back(name);
    }
    return found;
}

// The server as a new release of the main product leaves it: these files, this obsolete-file
// list, and nothing newer of the program.
void ServeRelease(ProgramRun& r, const std::vector<std::string>& files,
                  const std::string& obsolete) {
    r.http = test::ScriptedHttpClient();
    r.http.Reply(kServer + "/Vantorell/ModulesList.txt",
                 "Lumidor;/Lumidor/index.kbx;/Lumidor/files/;Lumidor.exe\r\n");
    r.http.Reply(kServer + "/Vantorell/Update.ver", "1.90 1000\r\n");
    r.Publish("Lumidor", files);
    r.http.Reply(kServer + "/Lumidor/index.kbx-del", obsolete);
}

// A run killed at one of three moments (while downloading, while copying a file into place,
// after installing but before removing obsolete files), then the next start against a server
// whose next release dropped the file being copied and has nothing new: the start finishes the
// killed run's work before anything else, and nothing of it remains.
TEST(Program, TheNextStartCompletesWhatAKilledRunLeft) {
    struct Case {
        const char* moment;
        std::function<bool(const std::string&, const std::string&)> killAt;
        bool installed;  // both files were in place when the run was killed
    };
    const Case cases[] = {
        {"downloading",
         [](const std::string& op, const std::string& p) {
             return op == "open" && EndsWith(p, "/0/1;b.txt;part");
         },
         false},
        {"handing the file over",
         [](const std::string& op, const std::string& p) {
             return (op == "open" || op == "move") && EndsWith(p, "Lumidor/b.txt.vantorell-new");
         },
         false},
        {"before the obsolete files",
         [](const std::string& op, const std::string& p) {
             return op == "rmdir" && EndsWith(p, "temp_kbx/0");
         },
         true},
    };
    for (const Case& c : cases) {
        ProgramRun r({"task"}, true);
        WriteFile(r.Installed("Lumidor", "old.txt"), "obsolete");
        ServeRelease(r, {"a.txt", "b.txt"}, "old.txt\r\n");
        KillingDisk killing;
        killing.killAt = c.killAt;
        r.run.sys.fs = &killing;

        EXPECT_THROW(r.Start(), Killed) << c.moment;
        ASSERT_TRUE(test::Exists(r.programDir + "Vantorell.journal")) << c.moment;
        EXPECT_EQ(test::Exists(r.Installed("Lumidor", "b.txt")), c.installed) << c.moment;
        EXPECT_TRUE(test::Exists(r.Installed("Lumidor", "old.txt"))) << c.moment;

        // A new process: the killed run's lock, catalogue and flags went with it. The next
        // release has no b.txt; a.txt is current or new, as the kill left it.
        r.run.RunLock.reset();
        r.run.Modules = ModuleList();
        r.run.CurrentModule = nullptr;
        r.run.RunFailed = r.run.UpdateAborted = false;
        r.run.sys.fs = &r.disk;
        ServeRelease(r, {"a.txt"}, "old.txt\r\nb.txt\r\n");

        ProgramResult result = r.Start();

        EXPECT_EQ(result.exitCode, kExitOk) << c.moment;
        EXPECT_EQ(ReadFile(r.Installed("Lumidor", "a.txt")), DiskRun::Body("Lumidor", "a.txt"))
            << c.moment;
        EXPECT_FALSE(test::Exists(r.Installed("Lumidor", "old.txt"))) << c.moment;
        EXPECT_FALSE(test::Exists(r.Installed("Lumidor", "b.txt"))) << c.moment;
        EXPECT_EQ(FilesEndingWith(r.root.Path(), {".vantorell-new", ";part", "Vantorell.journal"}),
                  std::vector<std::string>{})
            << c.moment;
        // A run that finds nothing new keeps its own version file, indexes and report there;
        // nothing the killed run fetched is left.
        if (test::Exists(r.tempDir)) {
            for (const auto& entry : fs::recursive_directory_iterator(r.tempDir)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(entry.is_directory() || name == "Update.ver" || name == "index.kbx" ||
                            name.starts_with("9999-99_"))
                    << c.moment << ": " << entry.path();
            }
        }
    }
}

// A run killed while it fetches or hands over a file in folders the module does not have yet,
// then the next start with a release that dropped the file: the folders that file would have
// needed are not left behind, empty; an empty folder that was there before the run stays.
TEST(Program, AKilledRunLeavesNoFolderItMadeForAFileThatNeverArrived) {
    const std::pair<const char*, std::function<bool(const std::string&, const std::string&)>>
        moments[] = {
            {"downloading",
             [](const std::string& op, const std::string& p) {
                 return op == "open" && EndsWith(p, "/0/1;c.txt;part");
             }},
            {"handing the file over",
             [](const std::string& op, const std::string& p) {
                 return (op == "open" || op == "move") &&
                        EndsWith(p, "Lumidor/Dane/Nowe/c.txt.vantorell-new");
             }},
        };
    for (const auto& [moment, killAt] : moments) {
        ProgramRun r({"task"}, true);
        fs::create_directories(r.root / "Lumidor/Puste");
        ServeRelease(r, {"a.txt", "Dane\\Nowe\\c.txt", "Puste\\b.txt"}, "");
        KillingDisk killing;
        killing.killAt = killAt;
        r.run.sys.fs = &killing;

        EXPECT_THROW(r.Start(), Killed) << moment;

        r.run.RunLock.reset();
        r.run.Modules = ModuleList();
        r.run.CurrentModule = nullptr;
        r.run.RunFailed = r.run.UpdateAborted = false;
        r.run.sys.fs = &r.disk;
        ServeRelease(r, {"a.txt"}, "");

        EXPECT_EQ(r.Start().exitCode, kExitOk) << moment;
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(r.root / "Lumidor"))
            entries.push_back(entry.path().lexically_relative(r.root / "Lumidor").string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"Lumidor.exe", "Puste", "a.txt"})) << moment;
    }
}

// What the journal names is acted on only where it is safe: a name that leads out of its
// folder is left alone, a folder that is no module's folder of the catalogue (a module it no
// longer has, or any folder a journal someone else wrote names) is not touched, and another
// user's temporary folder is not either.
TEST(Program, AJournalIsCompletedOnlyWithinTheModulesItNames) {
    ProgramRun r({"task"}, true);
    const std::string gone = r.root / "Gone/";
    const std::string otherTemp = r.root / "other/temp_kbx/";
    WriteFile(gone + "x.dll.vantorell-new", "partial");
    WriteFile(r.root / "outside.vantorell-new", "not the journal's");
    WriteFile(otherTemp + "0/y.txt", "another user's download");
    WriteFile(r.programDir + "Vantorell.journal",
              "Vantorell journal 1\n"
              "temp\t" +
                  FolderPath(otherTemp) +
                  "\n"
                  "module\tGone\t" +
                  FolderPath(gone) +
                  "\t/Gone/index.kbx\n"
                  "file\tx.dll\n"
                  "file\t..\\outside\n");
    WriteFile(r.programDir + "Vantorell.journal.vantorell-new", "half a journal");

    ProgramResult result = r.Start();

    EXPECT_EQ(result.exitCode, kExitOk);
    EXPECT_TRUE(test::Exists(gone + "x.dll.vantorell-new"));
    EXPECT_TRUE(test::Exists(r.root / "outside.vantorell-new"));
    EXPECT_TRUE(test::Exists(otherTemp + "0/y.txt"));
    EXPECT_TRUE(r.Asked("/Gone/").empty());
    EXPECT_FALSE(test::Exists(r.programDir + "Vantorell.journal"));
    EXPECT_FALSE(test::Exists(r.programDir + "Vantorell.journal.vantorell-new"));
}

}  // namespace
}  // namespace vantorell
