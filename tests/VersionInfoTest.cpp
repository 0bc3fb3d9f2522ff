/*
 * Checks the two version readers against synthetic program files written into a scratch folder.
 * GetVersionInfoString takes a string value out of a Windows program's version resource, and
 * CarriedProgramVersion finds a version marker in a file of any kind. Every file goes through the
 * POSIX file system object held by the fixture, and every failure shows up as an empty string
 * rather than an error. Each case writes its bytes to a fixed path and overwrites the file of the
 * case before it.
 */
#include <gtest/gtest.h>

#include "base/VersionInfo.h"
#include "platform/posix/PosixFileSystem.h"
#include "tests/support/FileChecks.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TinyPe.h"

namespace vantorell {
namespace {

class VersionInfoTest : public ::testing::Test {
protected:
    // A program file whose first translation is Polish / Windows-1250; the English table
    // carries a different version, so reading the wrong table shows.
    static test::TinyPeOptions Typical() {
        test::TinyPeOptions o;
        // Language 0x0415 with code page 0x04E2 names the table "041504e2", the lowercase hex of
        // both values joined together. That is why this table, and not "040904b0", is the one
        // expected to be read.
        o.translation = std::make_pair(std::uint16_t{0x0415}, std::uint16_t{0x04E2});
        o.tables = {
            {"040904b0", {{"ProductVersion", "9.9.9.9"}}},
            {"041504e2",
             {{"FileVersion", "1.0"}, {"ProductVersion", "1.90.0.0"}, {"CompanyName", "Zażółć"}}}};
        return o;
    }

    // Builds the PE image from the options, writes it over program.exe and reads one key from it,
    // so each call sees only the options it was given.
    std::string Read(const test::TinyPeOptions& options, const std::string& key) {
        std::string path = dir / "program.exe";
        test::WriteFile(path, test::BuildTinyPe(options));
        return GetVersionInfoString(fs, path, key);
    }

    test::ScratchFolder dir;
    platform::posix::PosixFileSystem fs;
};

TEST_F(VersionInfoTest, ReadsTheTableOfTheFirstTranslation) {
    for (bool pe32Plus : {true, false}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        auto o = Typical();
        o.pe32Plus = pe32Plus;
        EXPECT_EQ(Read(o, "ProductVersion"), "1.90.0.0");
        // A lowercase key still finds "ProductVersion", so key matching must ignore case.
        EXPECT_EQ(Read(o, "productversion"), "1.90.0.0");  // keys are matched as Windows does
        EXPECT_EQ(Read(o, "CompanyName"), "Zażółć");
        // A key missing from the table gives an empty string, which is the same result as an
        // unreadable file.
        EXPECT_EQ(Read(o, "LegalCopyright"), "");
    }
}

TEST_F(VersionInfoTest, ResourceFarIntoALargeFile) {
    auto o = Typical();
    // Moves the section to 3 MiB plus 0x200, so the resource can only be reached by seeking far
    // past the start of the file rather than searching near the headers.
    o.sectionFileOffset = 3 * 1024 * 1024 + 0x200;
    EXPECT_EQ(Read(o, "ProductVersion"), "1.90.0.0");
}

TEST_F(VersionInfoTest, EmptyWithoutATranslationOrItsTable) {
    auto o = Typical();
    // With no translation entry there is no table to choose, even though tables are present.
    o.translation.reset();
    EXPECT_EQ(Read(o, "ProductVersion"), "");
    o = Typical();
    // This translation maps to "040704e4", which no table carries, so the reader must not fall
    // back to another table.
    o.translation = std::make_pair(std::uint16_t{0x0407}, std::uint16_t{0x04E4});
    EXPECT_EQ(Read(o, "ProductVersion"), "");
}

TEST_F(VersionInfoTest, EmptyForFilesThatAreNoProgramWithAVersion) {
    const std::string pe = test::BuildTinyPe(Typical());
    std::string noPeSignature = pe;
    // Overwrites a single header byte at 0x41, which this case is labelled as removing the PE
    // signature.
    noPeSignature[0x41] = 'X';
    std::string wildOffsets = pe;
    // Fills the 72 bytes from offset 0x200 with 0xFF, so every value the resource tree reads there
    // is as large as it can be. This case is labelled as the tree pointing anywhere.
    for (std::size_t i = 0x200; i < 0x200 + 72; ++i) wildOffsets[i] = '\xFF';
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", std::string(5000, '\x5A')}, {"empty file", ""},
        {"text", "MZ but nothing else"},        {"cut after the headers", pe.substr(0, 0x200 + 40)},
        {"no PE signature", noPeSignature},     {"resource tree pointing anywhere", wildOffsets},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        std::string path = dir / "damaged.exe";
        test::WriteFile(path, bytes);
        EXPECT_EQ(GetVersionInfoString(fs, path, "ProductVersion"), "");
    }
    // A missing file and an empty path both give an empty string instead of an error.
    EXPECT_EQ(GetVersionInfoString(fs, dir / "missing.exe", "ProductVersion"), "");
    EXPECT_EQ(GetVersionInfoString(fs, "", "ProductVersion"), "");
}

// The version a new program file carries: the version resource of a Windows program, the one
// marker of a Linux program wherever the file's blocks happen to split it.
TEST_F(VersionInfoTest, CarriedProgramVersion) {
    const std::string marker = VANTORELL_VERSION_MARKER;
    // Frames a text as the marker, then the text, then a terminating NUL. The NUL is how the end
    // of the text is recognised, as the unterminated case below shows.
    auto marked = [&](const std::string& text) { return marker + text + std::string(1, '\0'); };
    // The file is read in 64 KiB blocks, so the fillers below are sized against this value to
    // place the marker across block boundaries.
    const std::size_t block = 64 * 1024;
    struct Case {
        const char* label;
        std::string bytes;
        std::string carried;
    };
    auto o = Typical();
    // Replaces the table so the Windows case carries "1.91", which differs from the marker texts
    // and shows which path produced the answer.
    o.tables = {{"041504e2", {{"ProductVersion", "1.91"}}}};
    // With block = 65536, the second split case uses 65536 - marker.size() - 2 filler bytes. The
    // marker then ends 2 bytes before the boundary, and "2.05" is cut into "2." and "05". In the
    // same way, the first split case starts the marker 10 bytes before the boundary. Two markers
    // agreeing count as one version, and two that disagree give none. A marker with empty text is
    // passed over, and a 40-digit text is rejected as too long.
    const Case cases[] = {
        {"a Windows program", test::BuildTinyPe(o), "1.91"},
        {"a marker", "ELF..." + marked("2.05") + "more", "2.05"},
        {"the marker split by the first block", std::string(block - 10, 'x') + marked("2.05"),
         "2.05"},
        {"its text split by the first block",
         std::string(block - marker.size() - 2, 'x') + marked("2.05"), "2.05"},
        {"the marker in the last bytes", std::string(3 * block + 7, 'x') + marked("12.5"), "12.5"},
        {"the same marker twice", marked("2.05") + std::string(block, 'x') + marked("2.05"),
         "2.05"},
        {"the marker's bytes with no text, then a marker", marked("") + marked("2.05"), "2.05"},
        {"two markers with different texts", marked("2.05") + marked("1.80"), ""},
        {"no marker", std::string(block + 5, 'x'), ""},
        {"a text without its end", marker + "2.05", ""},
        {"a text too long to be a version", marked(std::string(40, '9')), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / "program";
        test::WriteFile(path, c.bytes);
        EXPECT_EQ(CarriedProgramVersion(fs, path), c.carried);
    }
    // A file that cannot be opened yields an empty string.
    EXPECT_EQ(CarriedProgramVersion(fs, dir / "missing"), "");
}

}  // namespace
}  // namespace vantorell
