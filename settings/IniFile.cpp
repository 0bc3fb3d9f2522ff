/*
 * Reads and writes an INI document line by line, keeping each line's text, its ending and its
 * original bytes. Parse cuts the input in its detected encoding (8-bit or UTF-16 LE/BE) and
 * decodes each line. Serialize writes back the untouched bytes of every line that was not changed.
 * Lookups and writes scan the lines for headers and "key=value" lines, comparing names without
 * regard to case. As a result, a file that is loaded and saved with no change comes back byte for
 * byte.
 */
#include "settings/IniFile.h"

#include <climits>
#include <cstdint>

#include "base/Text.h"

namespace vantorell {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

IniFile IniFile::Parse(const std::string& bytes, platform::ICodePage& codePage) {
    IniFile doc;
    doc.encoding_ = DetectEncoding(bytes);
    const bool utf16 =
        doc.encoding_ == TextEncoding::Utf16LE || doc.encoding_ == TextEncoding::Utf16BE;
    const bool bigEndian = doc.encoding_ == TextEncoding::Utf16BE;
    const std::size_t width = utf16 ? 2 : 1;
    // Gives the code unit at byte i: one byte, or two bytes joined in the file's order. For
    // example, LE bytes 0D 00 give 0x0D.
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        auto a = static_cast<unsigned char>(bytes[i]);
        if (!utf16) return a;
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::string firstEol;
    auto addLine = [&](std::string raw, std::string eol) {
        if (firstEol.empty()) firstEol = eol;
        std::string text = DecodeAs(raw, doc.encoding_, codePage);
        doc.lines_.push_back(Line{std::move(text), std::move(eol), std::move(raw)});
    };

    // Lines are cut in the file's own encoding, so each keeps its exact bytes.
    std::size_t start = ByteOrderMark(doc.encoding_).size();
    std::size_t i = start;
    // The loop stops when no whole unit is left, so a trailing odd byte of UTF-16 ends up in the
    // last line.
    while (i + width <= bytes.size()) {
        std::uint32_t unit = unitAt(i);
        if (unit != '\r' && unit != '\n') {
            i += width;
            continue;
        }
        std::size_t next = i + width;
        std::string eol = unit == '\r' ? "\r" : "\n";
        // A CR followed by LF is one ending, while a lone CR or a lone LF each end a line on their
        // own.
        if (unit == '\r' && next + width <= bytes.size() && unitAt(next) == '\n') {
            eol = "\r\n";
            next += width;
        }
        addLine(bytes.substr(start, i - start), eol);
        start = i = next;
    }
    // The last line is kept without an ending when the input does not end with a line break.
    if (start < bytes.size()) addLine(bytes.substr(start), "");
    // New lines take the first ending found in the file, or the default ending when no line ended.
    if (!firstEol.empty()) doc.newline_ = firstEol;
    return doc;
}

std::string IniFile::Serialize(platform::ICodePage& codePage) const {
    std::string out = ByteOrderMark(encoding_);
    for (const Line& line : lines_) {
        // Lines changed by WriteString, or added by InsertLine, have no raw bytes and are
        // re-encoded from their text.
        out += line.raw ? *line.raw : EncodeAs(line.text, encoding_, codePage);
        out += EncodeAs(line.eol, encoding_, codePage);
    }
    return out;
}

IniFile IniFile::Load(platform::IFileSystem& fs, const std::string& path,
                      platform::ICodePage& codePage) {
    // A missing file gives an empty document, while an existing file that cannot be read throws.
    if (!fs.FileExists(path)) return IniFile();
    auto bytes = platform::ReadWholeFile(fs, path);
    if (!bytes) throw std::runtime_error("Nie można odczytać pliku " + fs.NativePath(path));
    return Parse(*bytes, codePage);
}

void IniFile::Save(platform::IFileSystem& fs, const std::string& path,
                   platform::ICodePage& codePage) const {
    auto out = fs.OpenWriteFollowingLink(path, false);
    if (!out) throw std::runtime_error("Nie można zapisać pliku " + fs.NativePath(path));
    std::string bytes = Serialize(codePage);
    out->Write(bytes.data(), bytes.size());
    out->Close();
}

std::optional<std::string> IniFile::HeaderName(const Line& line) const {
    std::string t = Trim(line.text);
    if (t.empty() || t[0] != '[') return std::nullopt;
    std::size_t end = t.find(']');
    // Without a closing "]", the rest of the trimmed line counts as the name. For example, "[ Main
    // ]" gives "Main".
    return Trim(t.substr(1, end == std::string::npos ? std::string::npos : end - 1));
}

std::optional<IniFile::KeyLine> IniFile::FindKey(const std::string& section,
                                                 const std::string& key) const {
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& text = lines_[i].text;
        // A repeated header with the same name turns the search back on, so keys of every copy of
        // the section are found, the first one winning.
        if (auto name = HeaderName(lines_[i])) {
            inSection = SameText(*name, section);
            continue;
        }
        if (!inSection) continue;
        std::string t = Trim(text);
        if (t.empty() || t[0] == ';') continue;
        // A line without "=" is skipped. valueStart points past the blanks after "=", so
        // WriteString keeps "key = " exactly as it was written.
        std::size_t eq = text.find('=');
        if (eq == std::string::npos || !SameText(Trim(text.substr(0, eq)), key)) continue;
        std::size_t valueStart = eq + 1;
        while (valueStart < text.size() && IsBlank(text[valueStart])) ++valueStart;
        return KeyLine{i, valueStart};
    }
    return std::nullopt;
}

// Gives the index of the next header, or the line count when none follows.
std::size_t IniFile::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && !HeaderName(lines_[i])) ++i;
    return i;
}

void IniFile::InsertLine(std::size_t at, const std::string& text) {
    // Gives an unterminated last line the document's ending, so the inserted text starts on its
    // own line.
    if (at > 0 && lines_[at - 1].eol.empty()) lines_[at - 1].eol = newline_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  Line{text, newline_, std::nullopt});
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        auto name = HeaderName(line);
        if (!name) continue;
        bool known = false;
        // Names are deduplicated without regard to case; the first spelling and the order of first
        // appearance are kept.
        for (const auto& n : names) known = known || SameText(n, *name);
        if (!known) names.push_back(*name);
    }
    return names;
}

bool IniFile::HasSection(const std::string& section) const {
    for (const Line& line : lines_) {
        auto name = HeaderName(line);
        if (name && SameText(*name, section)) return true;
    }
    return false;
}

std::optional<std::string> IniFile::Value(const std::string& section,
                                          const std::string& key) const {
    auto k = FindKey(section, key);
    if (!k) return std::nullopt;
    return Trim(lines_[k->index].text.substr(k->valueStart));
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    auto v = Value(section, key);
    return v ? *v : defaultValue;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key,
                         int defaultValue) const {
    auto v = Value(section, key);
    long long n = 0;
    // A missing key, a value that is not a number or a value outside the int range gives the
    // default.
    if (!v || !ToInt64(*v, n, true) || n < INT_MIN || n > INT_MAX) return defaultValue;
    return static_cast<int>(n);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool defaultValue) const {
    // Any nonzero integer reads as true, and a value that is not a number gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    if (auto k = FindKey(section, key)) {
        Line& line = lines_[k->index];
        std::string text = line.text.substr(0, k->valueStart) + value;
        // An unchanged value keeps the raw bytes, so the line is saved exactly as it was read.
        if (text != line.text) {
            line.text = std::move(text);
            line.raw.reset();
        }
        return;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto name = HeaderName(lines_[i]);
        if (!name || !SameText(*name, section)) continue;
        // After the section's last line that holds anything, before blank separator lines.
        std::size_t at = SectionEnd(i);
        while (at > i + 1 && Trim(lines_[at - 1].text).empty()) --at;
        InsertLine(at, key + "=" + value);
        return;
    }
    // With no such section, the header and the key are appended at the end of the document.
    InsertLine(lines_.size(), "[" + section + "]");
    InsertLine(lines_.size(), key + "=" + value);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(const std::string& section) {
    for (std::size_t i = 0; i < lines_.size();) {
        auto name = HeaderName(lines_[i]);
        if (name && SameText(*name, section)) {
            // i is not advanced after the erase, so the following header is checked too, and every
            // copy of the section is removed.
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                         lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(i)));
        } else {
            ++i;
        }
    }
}

}  // namespace vantorell
