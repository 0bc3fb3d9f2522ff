#include "engine/ModuleIndex.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "report/Report.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// The text before the first ";" of the rest of a line, into field (whose buffer is reused);
// empty when the rest holds no ";".
void NextField(const std::string& rest, std::string& field) {
    std::size_t p = rest.find(';');
    if (p == std::string::npos)
        field.clear();
    else
        field.assign(rest, 0, p);
}

// The rest of a line loses the first occurrence of text + ";". For numbers the caller passes
// the number written back in plain decimal form, not the text it read, so "007;" or "+7;" keep
// their extra characters in front of the next field; index files written by other tools rely
// on exactly this reading.
void RemoveField(std::string& rest, std::string_view text) {
    for (std::size_t p = rest.find(text); p != std::string::npos; p = rest.find(text, p + 1)) {
        if (p + text.size() < rest.size() && rest[p + text.size()] == ';') {
            rest.erase(p, text.size() + 1);
            return;
        }
    }
}

bool ToInt32(const std::string& text, int& value) {
    long long v = 0;
    if (!ToInt64(text, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// The plain decimal text of a number, without an allocation.
std::string_view Decimal(long long value, char (&buffer)[24]) {
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

// Reads one entry line from rest (which it uses up) into d; false when the line is malformed.
// field is a buffer kept from line to line.
bool ParseEntry(std::string& rest, std::string& field, TDane& d) {
    char number[24];
    NextField(rest, d.Nazwa);
    RemoveField(rest, d.Nazwa);

    NextField(rest, field);
    auto date = ParseDateTime(field);
    if (!date) return false;
    d.Date = *date;
    RemoveField(rest, field);

    long long size = 0;
    NextField(rest, field);
    d.Rozmiar = ToInt64(field, size) ? size : 0;
    RemoveField(rest, Decimal(d.Rozmiar, number));

    int gzip = 0;
    NextField(rest, field);
    if (!ToInt32(field, gzip)) return false;
    d.PackedAsZip = static_cast<std::uint8_t>(static_cast<unsigned>(gzip) & 0xFFu);
    RemoveField(rest, Decimal(d.PackedAsZip, number));

    long long packed = 0;
    d.PackedSize = ToInt64(rest, packed) ? packed : 0;
    return true;
}

// Walks the lines of a text as the index format has them: CR, LF or CR LF end a line; a line
// end after the last line adds no line, an empty line between two others is a line.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool Next(std::string& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) end = text_.size();
        line.assign(text_.data() + pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size()) {
            if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
            ++pos_;
        }
        return true;
    }
    // How many lines are left, to size the entries at once.
    std::size_t Remaining() const {
        std::size_t count = 0;
        for (std::size_t i = pos_; i < text_.size(); ++i)
            if (text_[i] == '\n' ||
                (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n')))
                ++count;
        return count + 1;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool HasHighBytes(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The same lines read from a stream, one block at a time, so the text is never held whole.
// A line with letters beyond ASCII is decoded from the ANSI code page; the code page has one
// byte per character, so every ';' stays where it was.
class StreamLineReader {
public:
    StreamLineReader(platform::IReadStream& in, platform::ICodePage& codePage,
                     std::size_t blockSize)
        : in_(in), codePage_(codePage), block_(std::max<std::size_t>(blockSize, 1)) {}
    bool Next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == end_) {
                end_ = in_.Read(block_.data(), block_.size());
                pos_ = 0;
                if (end_ == 0) return !line.empty() && Decode(line);
            }
            if (skipLf_) {  // the LF of a CR LF split between two blocks
                skipLf_ = false;
                if (block_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            const char* begin = block_.data() + pos_;
            const char* stop = block_.data() + end_;
            const char* brk =
                std::find_if(begin, stop, [](char c) { return c == '\r' || c == '\n'; });
            line.append(begin, brk);
            pos_ = static_cast<std::size_t>(brk - block_.data());
            if (brk == stop) continue;
            ++pos_;
            if (*brk == '\r') skipLf_ = true;
            return Decode(line);
        }
    }

private:
    bool Decode(std::string& line) {
        if (HasHighBytes(line)) line = codePage_.FromAnsi(line);
        return true;
    }

    platform::IReadStream& in_;
    platform::ICodePage& codePage_;
    std::vector<char> block_;
    std::size_t pos_ = 0, end_ = 0;
    bool skipLf_ = false;
};

// How many lines a text has at most, to size the entries at once.
std::size_t CountLines(std::string_view text) {
    return LineReader(text).Remaining();
}

// A failure of the fetch or of storing the copy: the debug box, the error line chosen by the
// failure's class and the line with its cause (message unless told), then the run ends as
// failed.
[[noreturn]] void FailIndexFetch(RunContext& run, bool http, TransferErrorClass errorClass,
                                 const std::string& message, std::string cause = {}) {
    ShowDebugError(run, (http ? "Błąd 1: " : "Błąd 2: ") + message);
    if (cause.empty()) cause = message;
    switch (errorClass) {
        case TransferErrorClass::CouldNotBind:
            WriteErrorWithCause(run, "Błąd: Brak pliku index!", cause);
            break;
        case TransferErrorClass::SocketHandle:
            WriteErrorWithCause(
                run, "Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!", cause);
            break;
        case TransferErrorClass::Other:
            WriteErrorWithCause(run, "Błąd: Nieokreślony błąd podczas pobierania pliku index!",
                                cause);
            break;
    }
    run.RunFailed = true;
    WriteReport(run);
    throw ProgramEnd(kExitFailure, message);
}

// Writes the copy; an error text when that fails.
std::optional<std::string> StoreCopy(RunContext& run, const std::string& path,
                                     const std::string& bytes) {
    try {
        platform::WriteWholeFile(*run.sys.fs, path, bytes);
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace

namespace {

template <class Lines>
std::optional<ModuleIndexContent> Parse(Lines& lines, std::size_t expectedLines) {
    std::string rest;
    if (!lines.Next(rest)) return std::nullopt;

    ModuleIndexContent content;
    std::string field;
    NextField(rest, content.NazwaProgramu);
    RemoveField(rest, content.NazwaProgramu);
    NextField(rest, content.WersjaProgramu);
    RemoveField(rest, content.WersjaProgramu);
    int number = 0;
    NextField(rest, field);
    if (!ToInt32(field, number)) return std::nullopt;
    char decimal[24];
    RemoveField(rest, Decimal(number, decimal));
    NextField(rest, field);
    if (!ParseDate(field)) return std::nullopt;

    content.Entries.reserve(expectedLines);
    TDane entry;
    while (lines.Next(rest)) {
        if (!ParseEntry(rest, field, entry)) return std::nullopt;
        if (!LeavesFolder(entry.Nazwa)) content.Entries.push_back(std::move(entry));
    }
    return content;
}

}  // namespace

std::optional<ModuleIndexContent> ParseModuleIndex(std::string_view text) {
    LineReader lines(text);
    return Parse(lines, lines.Remaining());
}

std::optional<ModuleIndexContent> ParseModuleIndex(platform::IReadStream& in,
                                                   platform::ICodePage& codePage,
                                                   std::size_t expectedLines,
                                                   std::size_t blockSize) {
    StreamLineReader lines(in, codePage, blockSize);
    return Parse(lines, expectedLines);
}

void LoadModuleIndex(RunContext& run, const std::string& remotePath) {
    TProg& module = *run.CurrentModule;
    module.ImageStringList.clear();

    const UpdateServer server = run.Server();
    const bool http = server.OverHttp();
    std::string bytes;
    try {
        // The same path over both protocols; an FTP login serves the next module's index too.
        // The index says what is current: never a cached copy.
        bytes = server.Fetch({remotePath, remotePath, AfterFetch::KeepFtpLogin, true},
                             kIndexReplyLimit);
    } catch (const TransferError& e) {
        FailIndexFetch(run, http, e.errorClass(), e.what(),
                       std::string(e.what()) + " (" + remotePath + ")");
    }

    const std::string copy = run.ModuleTempDir + "index.kbx";
    if (auto failure = StoreCopy(run, copy, bytes))
        FailIndexFetch(run, http, TransferErrorClass::Other, *failure);

    // The parse reads the copy block by block, once the received bytes are gone: the text is
    // never held whole next to its entries, nor converted or split as a whole.
    const std::size_t expectedLines = CountLines(bytes);
    std::string().swap(bytes);
    std::optional<ModuleIndexContent> content;
    try {
        auto in = run.sys.fs->OpenRead(copy);
        if (!in)
            FailIndexFetch(run, http, TransferErrorClass::Other,
                           "Nie można odczytać pliku " + copy);
        content = ParseModuleIndex(*in, *run.sys.codePage, expectedLines);
    } catch (const std::runtime_error& e) {
        FailIndexFetch(run, http, TransferErrorClass::Other, e.what());
    }
    if (!content) FailRun(run, "Błąd: Błędny format pliku index!");

    module.NazwaProgramu = std::move(content->NazwaProgramu);
    module.WersjaProgramu = std::move(content->WersjaProgramu);
    module.ImageStringList = std::move(content->Entries);
}

}  // namespace vantorell
