// An INI document that keeps the file's own lines, so that a file the program does not change
// is written back byte for byte and a changed one differs only in the lines it touched.
// Section and key names are compared without regard to case; blanks around names and values
// are not part of them. Lines beginning with ";" are comments.
//
// A ready-made INI library is not used here: those rebuild the file from their own model and
// normalise blanks and line ends, so a save would rewrite lines the program never touched.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "settings/TextEncoding.h"

namespace vantorell {

class IniFile {
public:
    // An empty document: a new file, written in the ANSI code page with CR LF line ends.
    IniFile() = default;

    // A document from a file's bytes (byte-order mark, else the ANSI code page).
    static IniFile Parse(const std::string& bytes, platform::ICodePage& codePage);
    // The file's bytes: unchanged lines exactly as read, in the encoding it was read in.
    std::string Serialize(platform::ICodePage& codePage) const;

    // A missing file gives an empty document; a file that exists but cannot be read throws
    // std::runtime_error (so that a save never replaces a file it could not read).
    static IniFile Load(platform::IFileSystem& fs, const std::string& path,
                        platform::ICodePage& codePage);
    // Replaces the whole file; throws std::runtime_error when it cannot be written.
    void Save(platform::IFileSystem& fs, const std::string& path,
              platform::ICodePage& codePage) const;

    TextEncoding Encoding() const { return encoding_; }

    // Section names in file order, each once (the spelling of its first header).
    std::vector<std::string> Sections() const;
    bool HasSection(const std::string& section) const;
    // The value of the first line of the key in the section; nullopt when there is none.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal or "0x" hexadecimal; anything else (also an empty value) gives the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Read as an integer: any value other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // An existing key gets the new value in its own line (the key keeps its spelling); a new
    // key goes after the last line of its section, a new section at the end of the file.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Removes every header of the section with all lines up to the next header.
    void EraseSection(const std::string& section);

private:
    struct Line {
        std::string text;                // UTF-8, without the line end
        std::string eol;                 // "\r\n", "\n", "\r" or "" (last line without one)
        std::optional<std::string> raw;  // the bytes as read, while the line is unchanged
    };
    struct KeyLine {
        std::size_t index;
        std::size_t valueStart;  // where the value begins in the line's text
    };

    std::optional<std::string> HeaderName(const Line& line) const;
    std::optional<KeyLine> FindKey(const std::string& section, const std::string& key) const;
    std::size_t SectionEnd(std::size_t header) const;  // index after the section's last line
    void InsertLine(std::size_t at, const std::string& text);

    std::vector<Line> lines_;
    TextEncoding encoding_ = TextEncoding::Ansi;
    std::string newline_ = "\r\n";
};

}  // namespace vantorell
