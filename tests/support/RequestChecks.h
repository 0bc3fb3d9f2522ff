// What both transfer backends must send, checked on what the test servers recorded, and the cases
// of replies and proxies that both must meet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestServers.h"

namespace vantorell::test {

// A file name with blanks and Polish letters, and the target it reaches the HTTP server as.
inline const std::string kPolishName = "Pliki programu/zażółć gęślą jaźń.txt";
inline const std::string kPolishTarget =
    "/Pliki%20programu/za%C5%BC%C3%B3%C5%82%C4%87%20g%C4%99%C5%9Bl%C4%85%20ja%C5%BA%C5%84.txt";

// Every GET carries the original client's fixed headers and nothing about the user.
inline void ExpectTheFixedRequest(const std::vector<HttpRequestRecord>& requests) {
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.Header("User-Agent"), "Mozilla/3.0 (compatible; LUMIDOR)");
        EXPECT_EQ(request.Header("Accept"), "text/html, */*");
        EXPECT_EQ(request.Header("Content-Type"), "text/html");
        EXPECT_EQ(request.Header("Accept-Charset"), "ISO-8859-1");
        EXPECT_EQ(request.Header("Cookie"), "");
        EXPECT_EQ(request.Header("Authorization"), "");
        EXPECT_EQ(request.Header("Via"), "");
    }
}

// What both clients send for a file, the file of kPolishName, then the first file asked fresh:
// the Polish name percent-encoded, the no-cache headers on the fresh request alone, and the
// fixed headers on all three.
inline void ExpectAFileThePolishOneAndAFreshCopy(const std::vector<HttpRequestRecord>& requests) {
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, kPolishTarget);
    // A fresh copy is asked of the server itself, past any cache on the way.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].Header("Cache-Control"), i == 2 ? "no-cache" : "");
        EXPECT_EQ(requests[i].Header("Pragma"), i == 2 ? "no-cache" : "");
    }
    ExpectTheFixedRequest(requests);
}

// A form sent by POST: the same fixed headers but the form's content type, the form as the body.
inline void ExpectTheFormPost(const HttpRequestRecord& request, const std::string& form) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(form.size()));
    EXPECT_EQ(request.body, form);
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/3.0 (compatible; LUMIDOR)");
    EXPECT_EQ(request.Header("Accept-Charset"), "ISO-8859-1");
    EXPECT_EQ(request.Header("Cookie"), "");
}

// What both clients post in PostsAFormAndTakesItNowhereElse.
inline const std::string kForm = "filename=1234-56_r.txt&message=a%21sp%21b%C5%BC";

// A Polish text, and the replies that carry it under each charset a server may name: the client
// decodes each to the text.
inline const std::string kPolishText = "Zażółć gęślą jaźń";
struct CharsetCase {
    const char* charset;
    std::string bytes;
};
inline std::vector<CharsetCase> CharsetCases() {
    // The text in ISO-8859-2 and in Windows-1250 (they differ in "ś", "ź" and "ą").
    const std::string iso = "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1";
    const std::string cp1250 = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1";
    const std::string marked = "\xEF\xBB\xBF" + kPolishText;
    return {{"ISO-8859-2", iso},
            {"", cp1250},
            {"utf-8", kPolishText},
            {"x-no-such-charset", cp1250},
            // Labelled by the server's default, written in Windows-1250.
            {"utf-8", cp1250},
            // A byte-order mark is stripped and names UTF-8, whatever the header.
            {"", marked},
            {"utf-8", marked},
            {"windows-1250", marked}};
}

// A proxy (tinyproxy) open or with basic authentication, and what the client sends it: the
// right password, a wrong one or none.
struct ProxyCase {
    const char* name;
    const char* proxyUser;
    const char* proxyPassword;
    bool sendCredentials;
    const char* password;
    bool succeeds;
};
inline constexpr ProxyCase kProxyCases[] = {
    {"open proxy", "", "", false, "", true},
    {"basic authentication", "posrednik", "Haslo-1", true, "Haslo-1", true},
    {"wrong password", "posrednik", "Haslo-1", true, "Zle-haslo", false},
    {"no credentials", "posrednik", "Haslo-1", false, "", false},
};

}  // namespace vantorell::test
