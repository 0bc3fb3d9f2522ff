// ZIP extraction on Windows: the same names, folders and refusals as on Linux.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
#include "platform/win32/ZipArchive.h"
#include "tests/support/RawZip.h"
#include "tests/win/TempFolder.h"

namespace vantorell::platform::win32 {
namespace {

namespace fs = std::filesystem;
using test::RawEntry;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
using test::WriteRawZip;

bool Exists(const std::string& path) {
    return fs::exists(fs::u8path(path));
}

// Writes a file, making its folders first.
void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::u8path(path).parent_path());
    WriteFile(path, content);
}

TEST(Win32ZipTest, ExtractsFoldersAndPolishNamesOverwritingOlderFiles) {
    TempFolder dir("vantorell-zip");
    const std::string big(300 * 1024, 'x');  // more than one block
    WriteRawZip(dir / "pakiet.zip", {{"Lumidor.exe", big},
                                     {"bin\\zażółć.dll", "biblioteka"},
                                     {"dane/gęślą/jaźń.txt", "jaźń"},
                                     {"puste/", ""}});
    // Older copies are replaced, a hidden one (the program's copy) too.
    Put(dir / "out\\bin\\zażółć.dll", "stara wersja, dłuższa niż nowa");
    Put(dir / "out\\Lumidor.exe", "stary");
    ASSERT_TRUE(
        SetFileAttributesW(WidePath(dir / "out\\Lumidor.exe").c_str(), FILE_ATTRIBUTE_HIDDEN));

    std::vector<std::string> extracted;
    ASSERT_EQ(ZipArchive().ExtractAll(dir / "pakiet.zip", dir / "out\\", &extracted),
              ExtractResult::Ok);
    EXPECT_EQ(extracted,
              (std::vector<std::string>{"Lumidor.exe", "bin/zażółć.dll", "dane/gęślą/jaźń.txt"}));
    EXPECT_EQ(ReadFile(dir / "out\\Lumidor.exe"), big);
    EXPECT_EQ(ReadFile(dir / "out\\bin\\zażółć.dll"), "biblioteka");
    EXPECT_EQ(ReadFile(dir / "out\\dane\\gęślą\\jaźń.txt"), "jaźń");
    EXPECT_TRUE(fs::is_directory(fs::u8path(dir / "out\\puste")));
}

// Archives made on a Polish Windows system store names in code page 852 without
// the UTF-8 flag.
TEST(Win32ZipTest, NamesWithoutTheUtf8FlagAreReadAsCp852) {
    struct Case {
        const char* label;
        std::string name;
        zip_flags_t encoding;
        std::string expected;
    };
    const Case cases[] = {
        {"code page 852", std::string("\x88\xA2") + "d\xAB.dll", ZIP_FL_ENC_CP437, "łódź.dll"},
        {"in a folder", "Pomoc\\Za\xBE\xA2\x88\x86.txt", ZIP_FL_ENC_CP437, "Pomoc/Zażółć.txt"},
        {"flagged UTF-8", "łódź.dll", ZIP_FL_ENC_UTF_8, "łódź.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir("vantorell-zip");
        WriteRawZip(dir / "a.zip", {{c.name, "zawartość", test::kZipRegularFile, c.encoding}});
        std::vector<std::string> extracted;
        EXPECT_EQ(ZipArchive().ExtractAll(dir / "a.zip", dir / "out", &extracted),
                  ExtractResult::Ok);
        EXPECT_EQ(extracted, std::vector<std::string>{c.expected});
        EXPECT_EQ(ReadFile(dir / "out\\" + c.expected), "zawartość");
    }
}

TEST(Win32ZipTest, RefusesAnArchiveWithAnEntryOutsideTheFolderAndWritesNothing) {
    TempFolder dir("vantorell-zip");
    const std::vector<RawEntry> badEntries = {
        {"../evil", "x"},
        {"a\\..\\..\\evil", "x"},
        {"\\evil", "x"},
        {"c:evil", "x"},
        {dir / "evil", "x"},
        {"//host/share/evil", "x"},
        {"link", "C:\\", test::kZipSymlink},
    };
    for (std::size_t i = 0; i < badEntries.size(); ++i) {
        SCOPED_TRACE(badEntries[i].name);
        const std::string root = dir / std::to_string(i);
        fs::create_directories(fs::u8path(root + "\\out"));
        // The harmless entry comes first: nothing may be written before every check
        // is done.
        WriteRawZip(root + "\\a.zip", {{"ok.txt", "ok"}, badEntries[i]});
        std::vector<std::string> extracted{"stale"};
        EXPECT_EQ(ZipArchive().ExtractAll(root + "\\a.zip", root + "\\out", &extracted),
                  ExtractResult::UnsafeEntry);
        EXPECT_TRUE(extracted.empty());
        EXPECT_TRUE(fs::is_empty(fs::u8path(root + "\\out")));
        EXPECT_FALSE(Exists(dir / "evil"));
    }
}

TEST(Win32ZipTest, DamagedArchivesAndBlockedPaths) {
    TempFolder dir("vantorell-zip");
    ZipArchive archive;
    EXPECT_EQ(archive.ExtractAll(dir / "missing.zip", dir / "out"), ExtractResult::CannotOpen);
    WriteFile(dir / "text.zip", "to nie jest archiwum");
    EXPECT_EQ(archive.ExtractAll(dir / "text.zip", dir / "out"), ExtractResult::CannotOpen);

    WriteRawZip(dir / "good.zip", {{"a.txt", std::string(200000, 'a')}, {"b/c.txt", "c"}});
    std::string bytes = ReadFile(dir / "good.zip");
    // Damage inside the compressed data of a.txt: the directory is fine, the data
    // is not, and no half of the file stays behind.
    const std::size_t data = bytes.find("a.txt") + 5;
    for (std::size_t i = data + 8; i < data + 40; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    WriteFile(dir / "damaged.zip", bytes);
    EXPECT_EQ(archive.ExtractAll(dir / "damaged.zip", dir / "out"), ExtractResult::Failed);
    EXPECT_FALSE(Exists(dir / "out\\a.txt"));

    // A file stands where the archive needs a folder; a folder where it needs a
    // file.
    Put(dir / "blocked\\b", "plik");
    EXPECT_EQ(archive.ExtractAll(dir / "good.zip", dir / "blocked"), ExtractResult::Failed);
    fs::create_directories(fs::u8path(dir / "folder\\a.txt"));
    EXPECT_EQ(archive.ExtractAll(dir / "good.zip", dir / "folder"), ExtractResult::Failed);
}

}  // namespace
}  // namespace vantorell::platform::win32
