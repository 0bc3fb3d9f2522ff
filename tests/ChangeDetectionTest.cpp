/*
 * Tests the engine's change detection against an in-memory file system. It covers the one-minute
 * margin of IsNewer, which index entries DetectChangedFiles selects and how it sums their sizes,
 * and the list BuildDownloadList makes from that selection. Each fixture test fills
 * ImageStringList through Entry and puts installed copies in place through Installed. It then runs
 * the engine on e.run and checks the module's Files, FilesCount, FilesSize, FilesNumber and
 * FilesList.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/ChangeDetection.h"
#include "tests/support/EngineFakes.h"

namespace vantorell {
namespace {

using test::EngineRun;

// ParseDateTime's result is dereferenced unchecked, so every text given here must parse.
DateTime At(const char* text) {
    return *ParseDateTime(text);
}

TEST(IsNewer, OneMinuteDecides) {
    struct Case {
        const char* index;
        const char* local;
        bool newer;
    } const cases[] = {
        {"2024-12-19 10:15", "2024-12-19 10:14:30", false},
        {"2024-12-19 10:15", "2024-12-19 10:13:58", true},
        {"2024-12-19 10:15", "2024-12-19 10:15", false},
        {"2024-12-19 10:15", "2024-12-19 10:15:58", false},
        {"2024-12-19 10:15", "2024-12-20 10:15", false},
        {"2024-12-19 10:15", "2020-01-01", true},
        {"2024-12-19 00:00:30", "2024-12-18 23:59:20", true},  // across midnight
        {"2024-12-19 00:00:30", "2024-12-18 23:59:40", false},
    };
    // The index date wins only when it is more than a minute past the local one: 62 and 70 seconds
    // select, 30 and 50 do not, nor do equal or later local times.
    for (const auto& c : cases)
        EXPECT_EQ(IsNewer(At(c.index), At(c.local)), c.newer) << c.index << " vs " << c.local;
}

class ChangeDetectionTest : public ::testing::Test {
protected:
    EngineRun e;
    void Entry(const std::string& nazwa, const char* data, std::int64_t rozmiar,
               std::uint8_t gzip = 0, std::int64_t rozmiarGzip = 0) {
        // The arguments are name, index date, plain size, packing flag and packed size; Installed
        // writes into the same ProgramDirectory.
        e.module().ImageStringList.push_back(TDane{nazwa, At(data), rozmiar, gzip, rozmiarGzip});
    }
    void Installed(const std::string& nazwa, platform::LocalTime time) {
        e.fs.AddFile(e.module().ProgramDirectory + nazwa, "x", time);
    }
};

TEST_F(ChangeDetectionTest, SelectsMissingOlderFoldersAndUnreadableDates) {
    Entry("missing.dll", "2000-01-01", 10);         // 0: not installed
    Entry("half.txt", "2024-12-19 10:15", 20);      // 1: 30 seconds older
    Entry("bin\\old.exe", "2024-12-19 10:15", 30);  // 2: 62 seconds older
    Entry("newer.txt", "2024-12-19 10:15", 40);     // 3: installed copy is newer
    Entry("Pomoc", "2000-01-01", 50);               // 4: a folder of that name
    Entry("locked.dat", "2000-01-01", 60);          // 5: date cannot be read
    // A date that a DOS date cannot hold counts as unreadable, whatever the index says.
    Entry("future.dll", "2024-12-19", 70);   // 6: dated 2108
    Entry("ancient.txt", "1970-01-01", 80);  // 7: dated 1979, after the index date
    Entry("first.txt", "1970-01-01", 90);    // 8: 1980-01-01 00:00, the first DOS date
    Entry("last.txt", "2024-12-19", 100);    // 9: 2107-12-31 23:59:58, the last one
    Installed("half.txt", {2024, 12, 19, 10, 14, 30});
    Installed("bin\\old.exe", {2024, 12, 19, 10, 13, 58});
    Installed("newer.txt", {2025, 1, 1, 0, 0, 0});
    e.fs.AddDir(e.module().ProgramDirectory + "Pomoc");
    Installed("locked.dat", {2030, 1, 1, 0, 0, 0});
    // noTime makes the fake file system fail to give this file's time, keyed by the path as Norm
    // spells it.
    e.fs.noTime.insert(test::MemoryFileSystem::Norm(e.module().ProgramDirectory + "locked.dat"));
    Installed("future.dll", {2108, 1, 1, 0, 0, 0});
    Installed("ancient.txt", {1979, 12, 31, 23, 59, 59});
    Installed("first.txt", {1980, 1, 1, 0, 0, 0});
    Installed("last.txt", {2107, 12, 31, 23, 59, 59});

    DetectChangedFiles(e.run);
    // 1 (30 s), 3 (local newer), 8 and 9 (in range and newer than their index) are skipped;
    // 10+30+50+60+70+80 = 300.
    EXPECT_EQ(e.module().Files, (std::vector<int>{0, 2, 4, 5, 6, 7}));
    EXPECT_EQ(e.module().FilesCount, 6);
    EXPECT_EQ(e.module().FilesSize, 10 + 30 + 50 + 60 + 70 + 80);
}

TEST_F(ChangeDetectionTest, SizesByPackingAndDuplicatesJudgedAlone) {
    Entry("plain.txt", "2024-12-19", 100, 0, 7);
    Entry("packed.dll", "2024-12-19", 100, 1, 40);
    Entry("odd.dat", "2024-12-19", 100, 2, 40);  // neither plain nor packed: its plain size
    Entry("dup.txt", "2024-12-19", 1, 0, 0);
    Entry("dup.txt", "2024-12-19", 2, 0, 0);
    Entry("big1.bin", "2024-12-19", 1500000000, 0, 0);
    Entry("big2.bin", "2024-12-19", 1500000000, 0, 0);
    e.module().FilesCount = 0;
    e.module().FilesSize = 0;

    DetectChangedFiles(e.run);
    // Nothing is installed, so all seven are selected, duplicates included. Flag 1 counts the
    // packed 40, flags 0 and 2 the plain 100, and the two large files take the total past the
    // 32-bit range to 3000000243.
    EXPECT_EQ(e.module().Files, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(e.module().FilesSize, 100 + 40 + 100 + 1 + 2 + 3000000000LL);
}

TEST_F(ChangeDetectionTest, SizesNearTheLargestValueSaturateAndNegativeOnesAddNothing) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    Entry("a.bin", "2024-12-19", kMax - 1);
    Entry("neg.bin", "2024-12-19", -7);
    Entry("b.bin", "2024-12-19", kMax);
    Entry("c.bin", "2024-12-19", 5, 1, kMax);

    DetectChangedFiles(e.run);
    EXPECT_EQ(e.module().FilesCount, 4);
    // a gives kMax-1, neg.bin adds nothing, b would overflow so the sum stops at kMax, and c keeps
    // it there; all four are still counted.
    EXPECT_EQ(e.module().FilesSize, kMax);
}

TEST_F(ChangeDetectionTest, NothingSelectedLeavesZeroAndTheListUntouched) {
    Entry("same.txt", "2024-12-19 10:15", 5);
    Installed("same.txt", {2024, 12, 19, 10, 15, 0});
    e.module().FilesList = {TDane{"from an earlier run", 1, 1, 0, 0}};
    e.module().FilesNumber = 1;

    DetectChangedFiles(e.run);
    // With nothing selected, FilesNumber becomes 0 but the earlier FilesList stays in place.
    BuildDownloadList(e.run);
    EXPECT_EQ(e.module().FilesCount, 0);
    EXPECT_EQ(e.module().FilesSize, 0);
    EXPECT_EQ(e.module().FilesNumber, 0);
    ASSERT_EQ(e.module().FilesList.size(), 1u);
    EXPECT_EQ(e.module().FilesList[0].Nazwa, "from an earlier run");
}

TEST_F(ChangeDetectionTest, DownloadListCarriesTheBytesToTransfer) {
    Entry("plain.txt", "2024-12-19 10:15", 100, 0, 7);
    Entry("skipped.txt", "2000-01-01", 1);
    Entry("packed.dll", "2024-12-18 08:00", 100, 1, 40);
    Entry("odd.dat", "2024-12-17", 100, 2, 40);
    Installed("skipped.txt", {2024, 1, 1, 0, 0, 0});
    // Stale elements from an earlier detection must not leak into the new list.
    e.module().FilesList.assign(6, TDane{"stale", 5, 5, 1, 5});

    DetectChangedFiles(e.run);
    const std::int64_t detected = e.module().FilesSize;
    BuildDownloadList(e.run);

    // Entries 0, 2 and 3 are selected, since skipped.txt's installed copy is newer, and the six
    // stale elements give way to exactly three.
    EXPECT_EQ(e.module().FilesNumber, 3);
    EXPECT_EQ(e.module().FilesSize, detected);
    const auto& list = e.module().FilesList;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Nazwa, "plain.txt");
    EXPECT_EQ(list[0].Rozmiar, 100);
    EXPECT_EQ(list[0].PackedAsZip, 0);
    EXPECT_EQ(list[0].Date, At("2024-12-19 10:15"));
    EXPECT_EQ(list[1].Nazwa, "packed.dll");
    // A packed entry carries its packed size as Rozmiar.
    EXPECT_EQ(list[1].Rozmiar, 40);
    EXPECT_EQ(list[1].PackedAsZip, 1);
    EXPECT_EQ(list[1].Date, At("2024-12-18 08:00"));
    // Any other packing flag keeps only the name.
    EXPECT_EQ(list[2].Nazwa, "odd.dat");
    EXPECT_EQ(list[2].Rozmiar, 0);
    EXPECT_EQ(list[2].PackedAsZip, 0);
    EXPECT_EQ(list[2].Date, 0);
    for (const auto& element : list) EXPECT_EQ(element.PackedSize, 0);
}

}  // namespace
}  // namespace vantorell
