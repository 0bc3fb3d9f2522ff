#include "transfer/Transfer.h"

#include <cctype>
#include <stdexcept>

#include "base/Text.h"

namespace vantorell {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The charset parameter of a Content-Type value; empty when it names none.
std::string CharsetOf(const std::string& contentType) {
    std::size_t pos = contentType.find(';');
    while (pos != std::string::npos) {
        const std::size_t next = contentType.find(';', pos + 1);
        const std::string param = contentType.substr(
            pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        const auto eq = param.find('=');
        if (eq != std::string::npos && Lower(Trim(param.substr(0, eq))) == "charset") {
            std::string value = Trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
        pos = next;
    }
    return {};
}

}  // namespace

std::string DecodeReplyText(const std::string& body, const std::string& contentType,
                            platform::ICodePage& codePage) {
    // A UTF-8 byte-order mark names the text's encoding and is never part of the text,
    // whatever the header says (or does not say).
    static const std::string kUtf8Mark = "\xEF\xBB\xBF";
    if (body.starts_with(kUtf8Mark)) {
        if (auto text = codePage.FromCharset(body.substr(kUtf8Mark.size()), "utf-8")) return *text;
    }
    const std::string charset = CharsetOf(contentType);
    if (!charset.empty()) {
        if (auto text = codePage.FromCharset(body, charset)) return *text;
    }
    // No character set named, or one the code page does not know: the system's ANSI code page.
    return codePage.FromAnsi(body);
}

std::string EncodeHttpUrl(const std::string& url) {
    // Everything printable but the characters that may never stand in an address.
    return PercentEncode(url, "!#$%&'()*+,/:;=?@[]");
}

DataSink AppendWithin(std::string& body, std::size_t maxBytes) {
    return [&body, maxBytes](const char* data, std::size_t size) {
        if (size > maxBytes - body.size())
            throw std::length_error("Odpowiedź serwera przekracza " + std::to_string(maxBytes) +
                                    " bajtów");
        body.append(data, size);
    };
}

}  // namespace vantorell
