// The engine over the Linux file system and code page, with scripted transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/ChangeDetection.h"
#include "engine/Download.h"
#include "engine/ModuleIndex.h"
#include "tests/support/DiskRig.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;

// Each test gets a one-module run whose program folder and temp folder live under the rig's
// scratch root, and the checks below find the saved index and downloads directly inside
// temp_kbx/0.
class EngineOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "Lumidor");
        fs::create_directories(root / "temp_kbx" / "0");

        run.ServerAddress = "update.test";
        // Both folder strings end in a backslash, yet on the Linux disk the index and downloads
        // still land directly inside temp_kbx/0, as the checks below expect.
        run.ModuleTempDir = (root / "temp_kbx" / "0").string() + "\\";
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = (root / "Lumidor").string() + "\\";
        prog->SourceDirectory = "/lumidor/files/";
        run.Modules.Add("Lumidor", std::move(prog));
        // Selecting module 0 makes the module just added the run's CurrentModule, which every
        // check below reads.
        run.SelectModule(0);
    }
    // Stamps a file or folder with a local time.
    void Stamp(const fs::path& p, platform::LocalTime t) {
        ASSERT_TRUE(rig.disk.SetLastWriteTime(p.string(), t));
    }
    // Binary mode keeps the CRLF line ends, so the saved index can be compared byte for byte with
    // the served one.
    static std::string Slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Only regular files are listed, relative to the folder and sorted, so the comparison ignores
    // folders and directory order.
    std::vector<std::string> FilesUnder(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    test::DiskRig rig;
    // These members are declared after rig and so are initialized after it, which lets them read
    // its root, client and run.
    const fs::path root = rig.root.Path();
    test::ScriptedHttpClient& http = rig.http;
    RunContext& run = rig.run;
};

TEST_F(EngineOnDiskTest, IndexDetectionAndDownloadOnARealDisk) {
    // Windows-1250: "Księga (pełna).txt".
    const std::string index =
        "Lumidor;5.2;3;2024-12-19;\r\n"
        "Ksi\xEAga (pe\xB3na).txt;2024-12-19 10:15;10;0;0\r\n"
        "half.txt;2024-12-19 10:15;1;0;0\r\n"
        "old.txt;2024-12-19 10:15;1;0;0\r\n"
        "Pomoc;2020-01-01;1;0;0\r\n"
        "future.dll;2024-12-19;1;0;0\r\n"
        "ancient.txt;1970-01-01;1;0;0\r\n";
    http.Reply("http://update.test/lumidor/index.kbx", index);
    LoadModuleIndex(run, "/lumidor/index.kbx");
    EXPECT_EQ(Slurp(root / "temp_kbx" / "0" / "index.kbx"), index);
    // The first line is a header, so the seven lines give six entries, and names arrive converted
    // from the code page to UTF-8.
    ASSERT_EQ(run.CurrentModule->ImageStringList.size(), 6u);
    EXPECT_EQ(run.CurrentModule->ImageStringList[0].Nazwa, "Księga (pełna).txt");

    std::ofstream(root / "Lumidor" / "half.txt") << "x";
    std::ofstream(root / "Lumidor" / "old.txt") << "x";
    fs::create_directories(root / "Lumidor" / "Pomoc");
    // Against the listed 10:15, half.txt is 30 seconds older and counts as current, while old.txt,
    // 62 seconds older, is fetched again.
    Stamp(root / "Lumidor" / "half.txt", {2024, 12, 19, 10, 14, 30});
    Stamp(root / "Lumidor" / "old.txt", {2024, 12, 19, 10, 13, 58});
    Stamp(root / "Lumidor" / "Pomoc",
          {2030, 1, 1, 0, 0, 0});  // a folder is no file, whatever its date
    // Dates a DOS date cannot hold count as unreadable: both files are fetched again.
    std::ofstream(root / "Lumidor" / "future.dll") << "x";
    std::ofstream(root / "Lumidor" / "ancient.txt") << "x";
    Stamp(root / "Lumidor" / "future.dll", {2110, 6, 1, 12, 0, 0});
    Stamp(root / "Lumidor" / "ancient.txt", {1975, 6, 1, 12, 0, 0});

    DetectChangedFiles(run);
    // Entry 0 is missing from disk, 2 is the older file, 3 is the folder and 4 and 5 are the
    // undatable files; only entry 1 is left out.
    EXPECT_EQ(run.CurrentModule->Files, (std::vector<int>{0, 2, 3, 4, 5}));
    BuildDownloadList(run);

    // In the address, spaces and parentheses become underscores, ł becomes l and ę is
    // percent-encoded as its UTF-8 bytes.
    const std::string fileUrl = "http://update.test/lumidor/files/Ksi%C4%99ga__pelna_.txt";
    http.Reply(fileUrl, "Zażółć");
    DownloadFile(run, 0);
    EXPECT_EQ(http.Requests().back(), fileUrl);
    // The saved copy keeps the Polish name, behind a "0;" prefix, in the temp folder.
    EXPECT_EQ(Slurp(root / "temp_kbx" / "0" / "0;Księga (pełna).txt"), "Zażółć");

    http.Fail("http://update.test/lumidor/files/half.txt", TransferErrorClass::Other, "reset",
              "partial");
    // A failed transfer aborts the update and leaves no half.txt in the temp folder: only the
    // first download and the index remain.
    DownloadFile(run, 1);
    EXPECT_TRUE(run.UpdateAborted);
    EXPECT_EQ(FilesUnder(root / "temp_kbx" / "0"),
              (std::vector<std::string>{"0;Księga (pełna).txt", "index.kbx"}));
}

}  // namespace
}  // namespace vantorell
