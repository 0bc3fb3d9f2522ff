// The pieces of the report's texts that the delivery and the report file share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorell {

// Bytes in whole kilobytes, rounded up (0 stays 0, 1 to 1024 give 1).
std::int64_t SizeInKilobytes(std::int64_t bytes);

// The report as one line of text for the HTTP endpoint: every line followed by CR LF, then every
// CR LF written as "!br!" and every space as "!sp!".
std::string ReportMessageText(const std::vector<std::string>& lines);

// A URL query component over UTF-8 bytes: ASCII letters, digits and "-._~!" stay, every other
// byte becomes "%XX" (upper-case hexadecimal).
std::string EncodeQueryComponent(const std::string& text);

}  // namespace vantorell
