// What both transfer backends must send, checked on what the test servers recorded.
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

}  // namespace vantorell::test
