/*
 * Converts text between UTF-8 and Windows-1250, and from a named charset to UTF-8, using iconv.
 * Each public method opens its own conversion descriptor, which IconvHandle closes. The shared
 * Convert loop writes through a 1 KiB buffer, replaces each unconvertible character with "?" and
 * reports through lossless whether any replacement happened. CanEncode runs the whole conversion
 * only to read that flag, and FromCharset refuses any loss.
 */
#include "platform/posix/IconvCodePage.h"

#include <iconv.h>

#include <cerrno>

#include "base/Text.h"

namespace vantorell::platform::posix {
namespace {

constexpr const char* kAnsi = "WINDOWS-1250";

class IconvHandle {
public:
    // iconv_open returns (iconv_t)-1 on failure; Valid tests for that value, and the destructor
    // closes only a real descriptor.
    IconvHandle(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    ~IconvHandle() {
        if (Valid()) ::iconv_close(cd_);
    }
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

private:
    iconv_t cd_;
};

// Length of the UTF-8 character at text (1 for a stray byte), so a character that cannot be
// converted becomes one "?".
std::size_t Utf8Length(const char* text, std::size_t left) {
    auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the expected length. Below 0xC0 (ASCII or a stray continuation byte) it
    // is 1, below 0xE0 it is 2, below 0xF0 it is 3, below 0xF8 it is 4, and anything higher is 1.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    std::size_t n = 1;
    while (n < length && n < left && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    // Only continuation bytes actually present are counted, so "中" (E4 B8 AD) gives 3, while a
    // lone E4 E4 gives 1 and never reads past left.
    return n;
}

// Converts input; whatever cannot be converted becomes "?" (ASCII in every target used here)
// and clears lossless.
std::string Convert(const IconvHandle& cd, const std::string& input, bool inputIsUtf8,
                    bool& lossless) {
    lossless = true;
    std::string result;
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char chunk[1024];
    for (;;) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        // The call with null input flushes any shift state; it runs only on an iteration that
        // starts with no input left, which happens for empty input or after the final bytes were
        // skipped.
        std::size_t rc = inLeft > 0 ? ::iconv(cd.Get(), &in, &inLeft, &out, &outLeft)
                                    : ::iconv(cd.Get(), nullptr, nullptr, &out, &outLeft);
        int error = errno;
        // Output made before an error is kept on every pass, including a buffer filled before
        // E2BIG.
        result.append(chunk, static_cast<std::size_t>(out - chunk));
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        // E2BIG only means the chunk is full, so the next pass continues with an empty chunk.
        if (error == E2BIG) continue;
        lossless = false;
        result += '?';
        if (error == EILSEQ) {
            // On EILSEQ, in points at the bad sequence. UTF-8 input skips the whole character, so
            // "中" becomes one "?"; other input skips one byte.
            std::size_t skip = inputIsUtf8 ? Utf8Length(in, inLeft) : 1;
            in += skip;
            inLeft -= skip;
        } else {
            in += inLeft;  // an incomplete sequence at the end
            inLeft = 0;
        }
    }
    return result;
}

std::string Convert(const char* to, const char* from, const std::string& input, bool inputIsUtf8,
                    bool& lossless) {
    IconvHandle cd(to, from);
    if (!cd.Valid()) {
        // A charset iconv cannot open gives empty text with lossless cleared.
        lossless = false;
        return {};
    }
    return Convert(cd, input, inputIsUtf8, lossless);
}

}  // namespace

std::string IconvCodePage::ToAnsi(const std::string& utf8) {
    bool lossless = true;
    return Convert(kAnsi, "UTF-8", utf8, true, lossless);
}

bool IconvCodePage::CanEncode(const std::string& utf8) {
    bool lossless = true;
    Convert(kAnsi, "UTF-8", utf8, true, lossless);
    return lossless;
}

std::string IconvCodePage::FromAnsi(const std::string& ansi) {
    bool lossless = true;
    return Convert("UTF-8", kAnsi, ansi, false, lossless);
}

std::optional<std::string> IconvCodePage::FromCharset(const std::string& bytes,
                                                      const std::string& charset) {
    // The name is trimmed, lowered and unquoted, so ` "UTF-8" ` becomes utf-8.
    std::string name = LowerCase(Trim(charset));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = Trim(name.substr(1, name.size() - 2));
    if (name == "utf-8" || name == "utf8") {
        // UTF-8 input is only validated, never converted; invalid bytes give nullopt.
        if (!IsValidUtf8(bytes)) return std::nullopt;
        return bytes;
    }
    // An empty name would mean the locale's set to iconv, "//" would add its own options.
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    IconvHandle cd("UTF-8", name.c_str());
    if (!cd.Valid()) return std::nullopt;
    bool lossless = true;
    // The input is not treated as UTF-8 here, so each undecodable byte is skipped on its own; a
    // single replacement makes the result nullopt.
    std::string text = Convert(cd, bytes, false, lossless);
    if (!lossless) return std::nullopt;
    return text;
}

}  // namespace vantorell::platform::posix
