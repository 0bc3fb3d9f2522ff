/*
 * These tests cover the text, path and date helpers. They check the case of Polish letters, line
 * splitting and integer parsing, relative names that leave their folder, folder paths with
 * backslashes, and date texts with their day values and DOS times.
 */
#include <gtest/gtest.h>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Text.h"

namespace vantorell {
namespace {

TEST(Text, CaseOfPolishLetters) {
    EXPECT_EQ(UpperCase("zażółć gęślą jaźń"), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    EXPECT_EQ(LowerCase("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"), "zażółć gęślą jaźń");
    // SameText compares without regard to case.
    EXPECT_TRUE(SameText("Vantorell.EXE", "vantorell.exe"));
    EXPECT_FALSE(SameText("a", "b"));
}

TEST(Text, SplitLinesAndNumbers) {
    EXPECT_EQ(SplitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
    // A final line break adds no empty last line, but an empty line before it is kept.
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    long long v = 0;
    // ToInt64 accepts a sign and leading zeros. "0x" hex is taken only when the third argument is
    // true. Empty text, trailing letters and values beyond 64 bits fail.
    EXPECT_TRUE(ToInt64("+007", v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(ToInt64("0x1F", v, true));
    EXPECT_EQ(v, 31);
    EXPECT_FALSE(ToInt64("0x1F", v));
    EXPECT_FALSE(ToInt64("", v));
    EXPECT_FALSE(ToInt64("12a", v));
    EXPECT_FALSE(ToInt64("99999999999999999999", v));
}

TEST(Text, UnsafeNames) {
    using namespace std::string_literals;
    // Leaving the folder; a NUL or another control character; a level that Windows would strip
    // of its final blank or dot, so that it names another file.
    for (const std::string& bad :
         {"\\x"s, "/x"s, "c:x"s, "..\\x"s, "a\\..\\b"s, "a/../b"s, ".."s, "bin\\x.dll\0zzz"s,
          "a\tb"s, "a\nb"s, "a\x7F"s, "x.dll."s, "x.dll "s, "a..\\b"s, "a\\.\\b"s, "dir \\x"s})
        EXPECT_TRUE(LeavesFolder(bad)) << bad;
    // A name beginning with "..", blanks inside a name, a leading dot and non-ASCII letters all
    // stay in the folder.
    for (const char* good : {"x", "a\\b.txt", "..a\\b", "a b\\c d.txt", ".x", "Łódź\\ż.txt"})
        EXPECT_FALSE(LeavesFolder(good)) << good;
}

TEST(Paths, IsDirAndLinDir) {
    EXPECT_EQ(FolderPath(""), "");
    // "/" becomes "\" and exactly one final backslash is added, never doubled. An empty path stays
    // empty, and LinDir turns the backslashes back into slashes.
    EXPECT_EQ(FolderPath("a/b"), "a\\b\\");
    EXPECT_EQ(FolderPath("a\\b\\"), "a\\b\\");
    EXPECT_EQ(LinDir("a\\b\\"), "a/b/");
}

struct DateCase {
    const char* text;
    bool ok;
    const char* formatted;  // as yyyy-mm-dd hh:nn:ss
};

TEST(DateTime, ParsesTheProgramsDateTexts) {
    // A date alone, or with hh:nn or hh:nn:ss, is accepted, and single-digit parts are padded on
    // output. An impossible day, hour 24, trailing text, empty text and slash separators are
    // rejected.
    const DateCase cases[] = {
        {"2024-12-19 10:15", true, "2024-12-19 10:15:00"},
        {"2024-12-19 10:15:37", true, "2024-12-19 10:15:37"},
        {"2024-12-19", true, "2024-12-19 00:00:00"},
        {"2024-1-5 7:05", true, "2024-01-05 07:05:00"},
        {"2024-02-30", false, ""},
        {"2024-12-19 24:00", false, ""},
        {"19-12-2024x", false, ""},
        {"", false, ""},
        {"2024/12/19", false, ""},
    };
    for (const auto& c : cases) {
        auto v = ParseDateTime(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", *v), c.formatted) << c.text;
        }
    }
}

TEST(DateTime, OleValuesAndDosTimes) {
    EXPECT_DOUBLE_EQ(*ParseDate("1899-12-30"), 0.0);
    // Day values count from 1899-12-30. 1900-01-01 is day 2, and noon adds 0.5, giving 2.5.
    // 1899-12-29 06:00 is day -1 with a quarter-day counted away from zero, giving -1.25.
    EXPECT_DOUBLE_EQ(*ParseDateTime("1900-01-01 12:00"), 2.5);
    // Before the epoch the time counts away from zero.
    EXPECT_DOUBLE_EQ(*ParseDateTime("1899-12-29 06:00"), -1.25);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", FailureMarker()), "1800-01-01 01:01");
    DateTime d = *ParseDateTime("2024-12-19 10:15:37");
    auto back = FromDosDateTime(ToDosDateTime(d));
    ASSERT_TRUE(back);
    // DOS times keep seconds in two-second steps, so 37 comes back as 36.
    EXPECT_EQ(back->second, 36);
    // 1979-12-31 lies before the DOS epoch of 1980 and gives 0.
    EXPECT_EQ(ToDosDateTime(*ParseDate("1979-12-31")), 0u);
    EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn", d), "19-12-2024 10:15");
}

}  // namespace
}  // namespace vantorell
