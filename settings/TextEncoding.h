// Encodings of the text files the program reads and writes back: a byte-order mark names the
// encoding, a file without one is in the system's ANSI code page.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// The encoding named by a leading byte-order mark (Ansi when there is none).
TextEncoding DetectEncoding(const std::string& bytes);
// The byte-order mark written for an encoding (empty for Ansi).
std::string ByteOrderMark(TextEncoding encoding);

// Bytes without their byte-order mark into UTF-8, and back.
std::string DecodeAs(const std::string& bytes, TextEncoding encoding,
                     platform::ICodePage& codePage);
std::string EncodeAs(const std::string& utf8, TextEncoding encoding, platform::ICodePage& codePage);

// A whole file's bytes into UTF-8: the encoding of its byte-order mark, otherwise ANSI.
std::string DecodeText(const std::string& bytes, platform::ICodePage& codePage);

}  // namespace vantorell
