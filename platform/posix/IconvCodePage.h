// Windows-1250 (the ANSI code page of the Polish installations) and other character sets,
// converted with the iconv of glibc.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

class IconvCodePage : public ICodePage {
public:
    std::string ToAnsi(const std::string& utf8) override;
    bool CanEncode(const std::string& utf8) override;
    // Bytes that Windows-1250 leaves undefined become "?".
    std::string FromAnsi(const std::string& ansi) override;
    // "utf-8" passes through unchanged; bytes the set cannot decode become "?".
    std::optional<std::string> FromCharset(const std::string& bytes,
                                           const std::string& charset) override;
};

}  // namespace vantorell::platform::posix
