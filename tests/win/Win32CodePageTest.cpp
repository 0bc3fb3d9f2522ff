// The ANSI code page and named character sets through the system's conversion.
#include <gtest/gtest.h>

#include "platform/win32/Win32CodePage.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

const std::string kPolish = "Zażółć gęślą jaźń ŻÓŁĆ";
// The same text as kPolish, written as code page 1250 bytes: the expected result of ToAnsi and the
// input given to FromAnsi.
const std::string kPolish1250 = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \xaf\xd3\xa3\xc6";

TEST(Win32CodePageTest, Windows1250RoundTripOfPolishLetters) {
    Win32CodePage cp(1250);
    EXPECT_EQ(cp.ToAnsi(kPolish), kPolish1250);
    EXPECT_EQ(cp.FromAnsi(kPolish1250), kPolish);
    EXPECT_TRUE(cp.CanEncode(kPolish));
    EXPECT_EQ(cp.ToAnsi(""), "");
    EXPECT_EQ(cp.FromAnsi(""), "");
}

TEST(Win32CodePageTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    Win32CodePage cp(1250);
    struct Case {
        std::string utf8, ansi;
    };
    const Case cases[] = {
        {"a€b",
         "a\x80"
         "b"},           // the euro sign is in 1250
        {"日本", "??"},  // not in it
        {"Æ", "?"},      // no best-fit "A" for a letter 1250 lacks
        {"x\xff"
         "y",
         "x?y"},  // broken UTF-8
    };
    // SCOPED_TRACE prints the UTF-8 input with any failure, so the failing case can be told apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(cp.ToAnsi(c.utf8), c.ansi);
        // CanEncode must agree with ToAnsi: text counts as encodable exactly when the conversion
        // produced no '?'. No input here contains a literal '?', so each '?' in the output marks a
        // lost character.
        EXPECT_EQ(cp.CanEncode(c.utf8), c.ansi.find('?') == std::string::npos);
    }
}

// The default constructor must choose the same code page GetACP reports. Only the two objects'
// results are compared, so the bytes need not stand for any particular letters.
TEST(Win32CodePageTest, DefaultIsTheSystemsAnsiCodePage) {
    Win32CodePage system;
    Win32CodePage explicitAcp(GetACP());
    const std::string bytes = "\xe0\xe6\xea\xb9";
    EXPECT_EQ(system.FromAnsi(bytes), explicitAcp.FromAnsi(bytes));
}

TEST(Win32CodePageTest, CharsetsByName) {
    Win32CodePage cp(1250);
    // Text named as UTF-8 comes back unchanged.
    EXPECT_EQ(cp.FromCharset(kPolish, "UTF-8"), kPolish);
    EXPECT_EQ(cp.FromCharset(kPolish1250, "windows-1250"), kPolish);
    // Blanks and quotes around the name are ignored, and so is letter case, as ' "CP1250" ' shows.
    EXPECT_EQ(cp.FromCharset(kPolish1250, " \"CP1250\" "), kPolish);
    EXPECT_EQ(cp.FromCharset("\xb1\xe6\xea", "iso-8859-2"), "ąćę");
    EXPECT_EQ(cp.FromCharset("\xb1\xe6\xea", "latin2"), "ąćę");
    EXPECT_EQ(cp.FromCharset("\xa5\x86", "ibm852"), "ąć");
    EXPECT_EQ(cp.FromCharset("\xe9", "ISO-8859-1"), "é");
    // An unknown name, an empty name and a cp number the system lacks all give nullopt rather than
    // some fallback conversion.
    EXPECT_EQ(cp.FromCharset("abc", "no-such-charset"), std::nullopt);
    EXPECT_EQ(cp.FromCharset("abc", ""), std::nullopt);
    EXPECT_EQ(cp.FromCharset("abc", "cp99999"), std::nullopt);
}

}  // namespace
}  // namespace vantorell::platform::win32
