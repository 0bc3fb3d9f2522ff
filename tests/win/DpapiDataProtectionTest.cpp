#include <gtest/gtest.h>

#include "platform/win32/DpapiDataProtection.h"

namespace vantorell::platform::win32 {
namespace {

TEST(DpapiDataProtectionTest, WrappedSecretsCarryTheMarkerAndComeBack) {
    DpapiDataProtection protection;
    for (const std::string& plain :
         {std::string("tajne hasło"), std::string("x"), std::string(300, 'p')}) {
        const std::string stored = protection.Wrap(plain);
        EXPECT_EQ(stored.rfind("wrapped:dpapi:", 0), 0u) << stored;
        // Base64 alone after the marker: one INI line, nothing of the secret in clear.
        EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789+/=",
                                           14),
                  std::string::npos);
        EXPECT_TRUE(protection.IsWrapped(stored));
        EXPECT_EQ(protection.Unwrap(stored), plain);
    }
    // Two wraps of one secret differ (the system adds its own salt).
    EXPECT_NE(protection.Wrap("abc"), protection.Wrap("abc"));
}

TEST(DpapiDataProtectionTest, PlainOldAndDamagedValues) {
    DpapiDataProtection protection;
    // A plain value of an older settings file is not wrapped and is taken as it stands.
    EXPECT_FALSE(protection.IsWrapped("haslo123"));
    EXPECT_FALSE(protection.IsWrapped(""));
    // The Linux program's wrapping is recognised but cannot be undone here.
    EXPECT_TRUE(protection.IsWrapped("wrapped:v1:AAAA"));
    EXPECT_EQ(protection.Unwrap("wrapped:v1:AAAA"), std::nullopt);

    std::string stored = protection.Wrap("tajne");
    std::string tampered = stored;
    char& c = tampered[tampered.size() - 6];
    c = c == 'A' ? 'B' : 'A';
    EXPECT_EQ(protection.Unwrap(tampered), std::nullopt);
    EXPECT_EQ(protection.Unwrap("wrapped:dpapi:"), std::nullopt);
    EXPECT_EQ(protection.Unwrap("wrapped:dpapi:***"), std::nullopt);
    EXPECT_EQ(protection.Unwrap("wrapped:dpapi:" + stored.substr(14, 20)), std::nullopt);
}

}  // namespace
}  // namespace vantorell::platform::win32
