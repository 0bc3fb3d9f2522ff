#include "report/ReportText.h"

#include "base/Text.h"

namespace vantorell {

std::int64_t SizeInKilobytes(std::int64_t bytes) {
    // Division truncates towards zero, which is already the rounding up for negative sizes.
    return bytes > 0 ? (bytes - 1) / 1024 + 1 : bytes / 1024;
}

std::string ReportMessageText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    text = ReplaceAll(text, "\r\n", "!br!");
    return ReplaceAll(text, " ", "!sp!");
}

std::string EncodeQueryComponent(const std::string& text) { return PercentEncode(text, "!"); }

}  // namespace vantorell
