/*
 * Checks the UTF-8 and UTF-16 conversion helpers. Polish letters must round-trip exactly, and
 * empty text must stay empty. Malformed input on either side becomes the replacement character
 * U+FFFD instead of failing. WidePath turns forward slashes into backslashes and keeps the
 * backslashes already there.
 */
#include <gtest/gtest.h>

#include "platform/win32/WideText.h"

namespace vantorell::platform::win32 {
namespace {

TEST(WideTextTest, PolishTextsSurviveTheRoundTrip) {
    const std::string text = "Zażółć gęślą jaźń ŻÓŁĆ";
    const std::wstring wide = Wide(text);
    EXPECT_EQ(wide,
              L"Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144 "
              L"\u017b\u00d3\u0141\u0106");
    EXPECT_EQ(Utf8(wide), text);
    EXPECT_EQ(Wide(""), L"");
    EXPECT_EQ(Utf8(L""), "");
}

TEST(WideTextTest, BrokenInputBecomesReplacementCharacters) {
    EXPECT_EQ(Wide("a\xff"
                   "b"),
              L"a\ufffdb");
    // 0xD800 on its own is an unpaired high surrogate, so Utf8 must emit the three UTF-8 bytes of
    // U+FFFD in its place.
    EXPECT_EQ(Utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
              "a\xef\xbf\xbd"
              "b");
}

TEST(WideTextTest, WidePathUsesBackslashes) {
    EXPECT_EQ(WidePath("C:/Program Files/Lumidor\\bin/x.dll"),
              L"C:\\Program Files\\Lumidor\\bin\\x.dll");
}

}  // namespace
}  // namespace vantorell::platform::win32
