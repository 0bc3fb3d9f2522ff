/*
 * Tests CreateZip and ZipArchive::ExtractAll. They cover a round trip, name decoding for archives
 * without the UTF-8 flag, and refusing an archive with an entry outside the target before anything
 * is written. They also cover limits per entry and per archive, and the results for archives that
 * cannot be opened, have damaged data or meet a blocked folder. WriteRawZip builds hand-made
 * archives, some of them then patched byte by byte, and libzip reads back what CreateZip wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "platform/posix/ZipArchive.h"
#include "platform/posix/publish/ZipWriter.h"
#include "tests/support/RawZip.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell::platform::posix {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;
using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;
using test::WriteRawZip;

// The fixed seed gives the same bytes on every run; each 32-bit output is cut down to one char.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

// Used to show that ExtractAll accepts Windows separators in both the archive path and the target
// folder.
std::string Backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

TEST(ZipArchive, RoundTripKeepsFoldersNamesAndContents) {
    ScratchFolder dir;
    // Larger than one block, and incompressible, so that several reads are stitched together.
    const std::string program = RandomBytes(300 * 1024);
    WriteFile(dir / "src/Lumidor.exe", program);
    fs::permissions(dir / "src/Lumidor.exe", fs::perms::owner_all);
    WriteFile(dir / "src/zażółć.dll", "biblioteka");
    WriteFile(dir / "src/jaźń.txt", std::string(50000, 'j'));
    const std::vector<ZipInput> inputs = {{"Lumidor.exe", dir / "src/Lumidor.exe"},
                                          {"bin\\zażółć.dll", dir / "src/zażółć.dll"},
                                          {"dane/gęślą/jaźń.txt", dir / "src/jaźń.txt"},
                                          {"puste/", ""}};
    ASSERT_TRUE(CreateZip(dir / "pakiet.zip", inputs));
    // An older copy is overwritten.
    WriteFile(dir / "out/bin/zażółć.dll", "stara wersja, dłuższa niż nowa");

    std::vector<std::string> extracted;
    ZipArchive archive;
    ASSERT_EQ(
        archive.ExtractAll(Backslashes(dir / "pakiet.zip"), Backslashes(dir / "out\\"), &extracted),
        ExtractResult::Ok);
    // Only files are listed; the folder entry "puste/" is created but not reported.
    EXPECT_EQ(extracted,
              (std::vector<std::string>{"Lumidor.exe", "bin/zażółć.dll", "dane/gęślą/jaźń.txt"}));
    EXPECT_EQ(ReadFile(dir / "out/Lumidor.exe"), program);
    EXPECT_EQ(ReadFile(dir / "out/bin/zażółć.dll"), "biblioteka");
    EXPECT_EQ(ReadFile(dir / "out/dane/gęślą/jaźń.txt"), std::string(50000, 'j'));
    EXPECT_TRUE(fs::is_directory(dir / "out/puste"));
    // The owner-exec bit set on the source survives, and the .dll, written without it, stays
    // non-executable.
    EXPECT_NE(fs::status(dir / "out/Lumidor.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(fs::status(dir / "out/bin/zażółć.dll").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    // Stored deflated and flagged as UTF-8, as other ZIP tools expect.
    int error = 0;
    zip_t* zip = zip_open((dir / "pakiet.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    zip_stat_t st;
    // Index 1 is the second input. With ZIP_FL_ENC_STRICT, libzip returns the name as UTF-8 only
    // if the entry carries the UTF-8 flag, so the exact match proves the flag is set.
    ASSERT_EQ(zip_stat_index(zip, 1, ZIP_FL_ENC_STRICT, &st), 0);
    EXPECT_STREQ(st.name, "bin/zażółć.dll");
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_discard(zip);
}

// Archives made on a Polish Windows system store names in code page 852 without the UTF-8 flag;
// flagged names are UTF-8.
TEST(ZipArchive, NamesWithoutTheUtf8FlagAreReadAsCp852) {
    struct Case {
        const char* label;
        std::string name;
        zip_flags_t encoding;
        std::string expected;
    };
    // ZIP_FL_ENC_CP437 stores the name unflagged. The expected names show the decoded text and
    // that '\' becomes '/'.
    const Case cases[] = {
        {"code page 852", std::string("\x88\xA2") + "d\xAB.dll", ZIP_FL_ENC_CP437, "łódź.dll"},
        {"code page 852 in a folder", "Pomoc\\Za\xBE\xA2\x88\x86 g\xA9\x98l\xA5.txt",
         ZIP_FL_ENC_CP437, "Pomoc/Zażółć gęślą.txt"},
        {"a letter code pages 437 and 852 share", std::string("\x81") + "ber.txt", ZIP_FL_ENC_CP437,
         "über.txt"},
        {"flagged UTF-8", "łódź.dll", ZIP_FL_ENC_UTF_8, "łódź.dll"},
        {"plain ASCII", "bin/Kadry.exe", ZIP_FL_ENC_CP437, "bin/Kadry.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder dir;
        // Each RawEntry gives the name, the contents, the file mode and the name encoding.
        WriteRawZip(dir / "a.zip", {{c.name, "zawartość", S_IFREG | 0644, c.encoding}});
        std::vector<std::string> extracted;
        EXPECT_EQ(ZipArchive().ExtractAll(dir / "a.zip", dir / "out", &extracted),
                  ExtractResult::Ok);
        EXPECT_EQ(extracted, std::vector<std::string>{c.expected});
        EXPECT_EQ(ReadFile(dir / ("out/" + c.expected)), "zawartość");
    }
}

TEST(ZipArchive, RefusesAnArchiveWithAnEntryOutsideTheFolderAndWritesNothing) {
    ScratchFolder dir;
    // Escapes by "..", by backslash "..", an absolute path, a root-relative backslash path, a
    // drive prefix, and a symlink whose target is an absolute folder.
    const std::vector<RawEntry> badEntries = {
        {"../evil", "x"},         {"a/../../evil", "x"},
        {"a\\..\\..\\evil", "x"}, {"..", "x"},
        {dir / "evil", "x"},      {"\\evil", "x"},
        {"c:evil", "x"},          {"link", dir.Path(), S_IFLNK | 0777},
    };
    for (std::size_t i = 0; i < badEntries.size(); ++i) {
        SCOPED_TRACE(badEntries[i].name);
        const std::string root = dir / std::to_string(i);
        fs::create_directories(root + "/out");
        // The harmless entry comes first: nothing may be written before the check is done.
        WriteRawZip(root + "/a.zip", {{"ok.txt", "ok"}, badEntries[i]});
        // Starting with a stale item shows that ExtractAll clears the list when it refuses.
        std::vector<std::string> extracted{"stale"};
        EXPECT_EQ(ZipArchive().ExtractAll(root + "/a.zip", root + "/out", &extracted),
                  ExtractResult::UnsafeEntry);
        EXPECT_TRUE(extracted.empty());
        EXPECT_TRUE(fs::is_empty(root + "/out"));
        // The root holds only a.zip and out, so nothing was written next to out either.
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
        EXPECT_FALSE(fs::exists(dir / "evil"));
    }
}

// Writes size into the uncompressed-size fields of every entry's local header and central
// directory record, as an archive that lies about its contents states it.
void StateUnpackedSize(const std::string& path, std::uint32_t size) {
    std::string bytes = ReadFile(path);
    // Writes size as four little-endian bytes starting at offset at.
    const auto put = [&bytes, size](std::size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
    };
    // "PK\x03\x04" starts a local header, whose uncompressed size is at offset 22; "PK\x01\x02"
    // starts a central directory record, whose size is at offset 24.
    for (std::size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; at += 4)
        put(at + 22);
    for (std::size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        put(at + 24);
    WriteFile(path, bytes);
}

TEST(ZipArchive, StopsAnEntryOrAnArchiveThatPassesItsLimit) {
    // 8 << 20 is 8 MiB of zeros.
    const std::string bomb(8 << 20, '\0');  // packs to a few kilobytes
    struct Case {
        const char* label;
        std::vector<RawEntry> entries;
        ExtractLimits limits;
        std::uint32_t statedSize;  // 0: the sizes as packed
        ExtractResult expected;
        std::vector<std::string> left;  // what the folder holds afterwards
    };
    // The limits are {per entry, whole archive}. In case 1 the stated 8 MiB exceeds 6 before
    // anything is written. In case 2 the entry states 6 bytes, yet still fails once more than 6
    // bytes come out. In case 3 each entry is at most 6000, but 6 + 5000 + 5000 = 10006 exceeds
    // 8000 at c.txt, so only a.dll and b.txt remain. In case 4 the total 6 + 6 = 12 equals the
    // limit, so limits are inclusive.
    const Case cases[] = {
        {"an entry that states its size",
         {{"a.dll", bomb}},
         {6, 1 << 20},
         0,
         ExtractResult::TooLarge,
         {}},
        {"an entry that states 6 bytes and holds 8 MiB",
         {{"a.dll", bomb}},
         {6, 1 << 20},
         6,
         ExtractResult::TooLarge,
         {}},
        {"entries together past the archive's limit",
         {{"a.dll", "123456"}, {"b.txt", std::string(5000, 'b')}, {"c.txt", bomb.substr(0, 5000)}},
         {6000, 8000},
         0,
         ExtractResult::TooLarge,
         {"a.dll", "b.txt"}},
        {"within both limits",
         {{"a.dll", "123456"}, {"b.txt", "readme"}},
         {6, 12},
         0,
         ExtractResult::Ok,
         {"a.dll", "b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder dir;
        WriteRawZip(dir / "a.zip", c.entries);
        if (c.statedSize != 0) StateUnpackedSize(dir / "a.zip", c.statedSize);
        EXPECT_EQ(ZipArchive().ExtractAll(dir / "a.zip", dir / "out", nullptr, c.limits),
                  c.expected);
        std::vector<std::string> left;
        // out may never be created when the first entry already fails.
        if (fs::exists(dir / "out"))
            for (const auto& entry : fs::directory_iterator(dir / "out"))
                left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
}

TEST(ZipArchive, DamagedArchivesAndWriteErrors) {
    ScratchFolder dir;
    ZipArchive archive;
    // A missing file and a file that is not a ZIP give the same result.
    EXPECT_EQ(archive.ExtractAll(dir / "missing.zip", dir / "out"), ExtractResult::CannotOpen);
    WriteFile(dir / "text.zip", "to nie jest archiwum");
    EXPECT_EQ(archive.ExtractAll(dir / "text.zip", dir / "out"), ExtractResult::CannotOpen);

    WriteRawZip(dir / "good.zip", {{"a.txt", std::string(200000, 'a')}, {"b/c.txt", "c"}});
    std::string bytes = ReadFile(dir / "good.zip");
    // Cutting off the second half loses the central directory at the end, so the archive cannot be
    // opened at all.
    WriteFile(dir / "cut.zip", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(archive.ExtractAll(dir / "cut.zip", dir / "out"), ExtractResult::CannotOpen);
    // Damage inside the compressed data of a.txt: the directory is fine, the data is not.
    const std::size_t data = bytes.find("a.txt") + 5;
    // Bytes 8 to 40 past the first "a.txt" lie in that entry's compressed data; inverting them
    // leaves the directory readable but makes the data fail to decompress.
    for (std::size_t i = data + 8; i < data + 40; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    WriteFile(dir / "damaged.zip", bytes);
    EXPECT_EQ(archive.ExtractAll(dir / "damaged.zip", dir / "out"), ExtractResult::Failed);

    // A file stands where the archive needs a folder.
    WriteFile(dir / "blocked/b", "plik");
    // b/c.txt needs b to be a folder, but a regular file named b is already there.
    EXPECT_EQ(archive.ExtractAll(dir / "good.zip", dir / "blocked"), ExtractResult::Failed);
}

}  // namespace
}  // namespace vantorell::platform::posix
