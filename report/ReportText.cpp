#include "report/ReportText.h"

#include "app/Text.h"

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

std::string EncodeQueryComponent(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                    b == '-' || b == '.' || b == '_' || b == '~' || b == '!';
        if (keep) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

}  // namespace vantorell
