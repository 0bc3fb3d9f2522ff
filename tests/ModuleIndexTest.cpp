/*
 * Tests reading a module's index: a header of name, version, number and date ending in ';', then
 * one line per file with name, date, size, packing flag and packed size. ParseModuleIndex runs on
 * whole strings and on a stream read in blocks of several sizes, and both must agree.
 * LoadModuleIndex fetches the index over HTTP or FTP and keeps the raw bytes as index.kbx in the
 * module's temporary folder. It then decodes names through the code page and replaces the module's
 * file list. On failure it records an error line and a cause line, shows boxes by debug and
 * interactive mode, and ends the run with kExitFailure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/ProgramEnd.h"
#include "engine/ModuleIndex.h"
#include "tests/support/EngineFakes.h"

namespace vantorell {
namespace {

using test::EngineRun;
using test::kAnyRequest;

// The date must be followed by ';'; without it the header does not parse.
const std::string kHeader = "Lumidor;5.2;3;2024-12-19;\r\n";

// One parsed entry with its date as text, so expected and parsed lists compare with ==.
struct Entry {
    std::string nazwa;
    std::string data;  // yyyy-mm-dd hh:nn:ss
    long long rozmiar;
    int gzip;
    long long rozmiarGzip;
    bool operator==(const Entry&) const = default;
};

struct ParseCase {
    const char* what;
    std::string text;
    bool ok;
    std::vector<Entry> entries;
};

// "nn" is minutes, so an entry given without seconds reads ":00" and one without a time reads
// midnight.
std::vector<Entry> Read(const ModuleIndexContent& c) {
    std::vector<Entry> out;
    for (const auto& d : c.Entries)
        out.push_back({d.Nazwa, FormatDateTime("yyyy-mm-dd hh:nn:ss", d.Date), d.Rozmiar,
                       d.PackedAsZip, d.PackedSize});
    return out;
}

// Hands out the text in pieces of at most the requested size and returns 0 once all is read. Small
// sizes split line ends between reads.
class TextStream : public platform::IReadStream {
public:
    explicit TextStream(std::string text) : text_(std::move(text)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        // pos_ never passes the text's size, so this subtraction cannot wrap.
        const std::size_t n = std::min(size, text_.size() - pos_);
        std::copy_n(text_.data() + pos_, n, buffer);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// The table's texts are UTF-8 already.
class KeepBytes : public platform::ICodePage {
public:
    std::string ToAnsi(const std::string& text) override { return text; }
    bool CanEncode(const std::string&) override { return true; }
    std::string FromAnsi(const std::string& text) override { return text; }
    std::optional<std::string> FromCharset(const std::string& text, const std::string&) override {
        return text;
    }
};

// Any empty line fails the whole file, and LF followed by CR makes one. A lone CR or LF ends a
// line as CRLF does. A dropped name's line must still parse, or the whole file fails. Duplicate
// names stay in file order.
TEST(ParseModuleIndex, LinesAsTheFormatReadsThem) {
    // clang-format off
    const ParseCase cases[] = {
        {"header only", kHeader, true, {}},
        {"header only, no line end", "Lumidor;5.2;3;2024-12-19;", true, {}},
        {"text after the header date", "Lumidor;5.2;3;2024-12-19;whatever;else\r\n", true, {}},
        {"header date without ';'", "Lumidor;5.2;3;2024-12-19\r\n", false, {}},
        {"header number not a number", "Lumidor;5.2;x;2024-12-19;\r\n", false, {}},
        {"header date not a date", "Lumidor;5.2;3;19.12.2024;\r\n", false, {}},
        {"empty file", "", false, {}},
        {"well-formed entries",
         kHeader + "Lumidor.exe;2024-12-19 10:15;1000;0;0\r\nbin\\x.dll;2024-12-18 09:00:30;500;1;200\r\n",
         true,
         {{"Lumidor.exe", "2024-12-19 10:15:00", 1000, 0, 0},
          {"bin\\x.dll", "2024-12-18 09:00:30", 500, 1, 200}}},
        {"date without a time is midnight", kHeader + "a.txt;2024-12-19;1;0;0", true,
         {{"a.txt", "2024-12-19 00:00:00", 1, 0, 0}}},
        {"last line without line end", kHeader + "a;2024-12-19 10:15;1;0;0\r\nb;2024-12-19 10:15;2;0;0",
         true,
         {{"a", "2024-12-19 10:15:00", 1, 0, 0}, {"b", "2024-12-19 10:15:00", 2, 0, 0}}},
        {"empty line at the end", kHeader + "a;2024-12-19 10:15;1;0;0\r\n\r\n", false, {}},
        {"empty line in the middle", kHeader + "a;2024-12-19 10:15;1;0;0\r\n\r\nb;2024-12-19 10:15;2;0;0",
         false, {}},
        {"LF and lone CR end lines too",
         "Lumidor;5.2;3;2024-12-19;\na;2024-12-19;1;0;0\rb;2024-12-19;2;0;0\n", true,
         {{"a", "2024-12-19 00:00:00", 1, 0, 0}, {"b", "2024-12-19 00:00:00", 2, 0, 0}}},
        {"LF then CR leave an empty line", kHeader + "a;2024-12-19;1;0;0\n\rb;2024-12-19;2;0;0",
         false, {}},
        {"trailing ';' after the packed size", kHeader + "a;2024-12-19 10:15;1;1;77;", true,
         {{"a", "2024-12-19 10:15:00", 1, 1, 0}}},
        {"size of letters", kHeader + "a;2024-12-19 10:15;abc;0;5", false, {}},
        {"empty size", kHeader + "a;2024-12-19 10:15;;0;5", false, {}},
        {"entry date not a date", kHeader + "a;yesterday;1;0;0", false, {}},
        {"packing flag not a number", kHeader + "a;2024-12-19 10:15;1;x;0", false, {}},
        // The flag keeps its low 8 bits; its written-back text ("1;", "255;") is not in the
        // line, so the packed size is read from "257;300" and does not convert.
        {"packing flag 257", kHeader + "a;2024-12-19 10:15;10;257;300", true,
         {{"a", "2024-12-19 10:15:00", 10, 1, 0}}},
        {"packing flag -1", kHeader + "a;2024-12-19 10:15;10;-1;300", true,
         {{"a", "2024-12-19 10:15:00", 10, 255, 0}}},
        // "100;" is taken out of "0100;0;7", leaving "00;7"; "0;" out of that leaves "07".
        {"leading zeros", kHeader + "a;2024-12-19 10:15;0100;0;7", true,
         {{"a", "2024-12-19 10:15:00", 100, 0, 7}}},
        {"leading plus", kHeader + "a;2024-12-19 10:15;+5;1;9", true,
         {{"a", "2024-12-19 10:15:00", 5, 1, 9}}},
        {"packed size that does not convert", kHeader + "a;2024-12-19 10:15;5;1;x", true,
         {{"a", "2024-12-19 10:15:00", 5, 1, 0}}},
        {"sizes above 2 GB", kHeader + "a;2024-12-19 10:15;3000000000;1;2500000000", true,
         {{"a", "2024-12-19 10:15:00", 3000000000LL, 1, 2500000000LL}}},
        {"names leaving the folder are dropped",
         kHeader +
             "\\etc\\x;2024-12-19;1;0;0\r\n/x;2024-12-19;1;0;0\r\nc:x;2024-12-19;1;0;0\r\n"
             "..\\x;2024-12-19;1;0;0\r\na\\..\\..\\x;2024-12-19;1;0;0\r\nok\\..x;2024-12-19;1;0;0",
         true,
         {{"ok\\..x", "2024-12-19 00:00:00", 1, 0, 0}}},
        {"names with a control character or a level ending in a blank or dot are dropped",
         kHeader + std::string("bin\\x.dll\0zzz;2024-12-19;1;0;0\r\nbin\\y.dll.;2024-12-19;1;0;0\r\n"
                               "bin \\z.dll;2024-12-19;1;0;0\r\na\tb;2024-12-19;1;0;0\r\n"
                               "bin\\x.dll;2024-12-19;1;0;0", 138),
         true,
         {{"bin\\x.dll", "2024-12-19 00:00:00", 1, 0, 0}}},
        {"a dropped name still has to be well-formed", kHeader + "..\\x;2024-12-19;1;x;0", false, {}},
        {"duplicates kept in order", kHeader + "a;2024-12-19;1;0;0\r\na;2024-12-20;2;0;0", true,
         {{"a", "2024-12-19 00:00:00", 1, 0, 0}, {"a", "2024-12-20 00:00:00", 2, 0, 0}}},
        {"Polish name with blanks", kHeader + "Pomoc\\Instrukcja obsługi (pełna).pdf;2024-12-19;9;0;0",
         true,
         {{"Pomoc\\Instrukcja obsługi (pełna).pdf", "2024-12-19 00:00:00", 9, 0, 0}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A case's label is attached to every failure reported inside the loop, so a failing row
        // can be found among the many cases.
        SCOPED_TRACE(c.what);
        auto parsed = ParseModuleIndex(c.text);
        // Read from a stream in blocks of any size, line ends split between blocks included,
        // the text gives the same answer.
        for (std::size_t block : {1, 2, 5, 64 * 1024}) {
            TextStream in(c.text);
            KeepBytes codePage;
            // Blocks of 1 and 2 bytes split CRLF between reads; a 64 KiB block takes each text
            // here in one read.
            auto streamed = ParseModuleIndex(in, codePage, 0, block);
            // A streamed result must match the case's outcome, then equal the string parse in
            // entries and program name.
            ASSERT_EQ(streamed.has_value(), c.ok) << "blocks of " << block;
            if (streamed) {
                EXPECT_EQ(Read(*streamed), Read(*parsed)) << "blocks of " << block;
                EXPECT_EQ(streamed->NazwaProgramu, parsed->NazwaProgramu);
            }
        }
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (!parsed) continue;
        // Every header that parses here names Lumidor with version 5.2.
        EXPECT_EQ(parsed->NazwaProgramu, "Lumidor");
        EXPECT_EQ(parsed->WersjaProgramu, "5.2");
        auto got = Read(*parsed);
        ASSERT_EQ(got.size(), c.entries.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].nazwa, c.entries[i].nazwa);
            EXPECT_EQ(got[i].data, c.entries[i].data);
            EXPECT_EQ(got[i].rozmiar, c.entries[i].rozmiar);
            EXPECT_EQ(got[i].gzip, c.entries[i].gzip);
            EXPECT_EQ(got[i].rozmiarGzip, c.entries[i].rozmiarGzip);
        }
    }
}

class LoadModuleIndexTest : public ::testing::Test {
protected:
    EngineRun e;
    // Windows-1250: "Księga" and "Łódź".
    const std::string ansiIndex =
        "Ksi\xEAga;1.0;1;2024-12-19;\r\nbin\\\xA3\xF3"
        "d\x9F.txt;2024-12-19 10:15;12;0;0\r\n";
    // Where a fetched index's raw bytes are kept.
    std::string IndexCopy() { return e.run.ModuleTempDir + "index.kbx"; }

    // Returns the exit code carried by ProgramEnd. A load that returns normally is recorded as a
    // test failure and gives -1.
    int LoadExpectingEnd() {
        try {
            LoadModuleIndex(e.run, e.module().IndexFile);
        } catch (const ProgramEnd& end) {
            return end.exitCode();
        }
        ADD_FAILURE() << "the run did not end";
        return -1;
    }
};

// The stale entry is added first to show the list is replaced. The kept copy holds the ANSI bytes
// unchanged, while the program name and the file name are decoded.
TEST_F(LoadModuleIndexTest, HttpFetchKeepsTheBytesAndDecodesTheNames) {
    e.module().ImageStringList.push_back(TDane{"stale", 1, 1, 0, 0});
    e.http.Reply("http://update.test/lumidor/index.kbx", ansiIndex);
    LoadModuleIndex(e.run, e.module().IndexFile);

    EXPECT_EQ(e.http.Requests(), std::vector<std::string>{"http://update.test/lumidor/index.kbx"});
    EXPECT_EQ(e.http.Disconnects(), 1);
    EXPECT_EQ(e.view.eventsProcessed, 1);
    EXPECT_EQ(e.fs.Content(IndexCopy()), ansiIndex);
    EXPECT_EQ(e.module().NazwaProgramu, "Księga");
    EXPECT_EQ(e.module().WersjaProgramu, "1.0");
    ASSERT_EQ(e.module().ImageStringList.size(), 1u);
    EXPECT_EQ(e.module().ImageStringList[0].Nazwa, "bin\\Łódź.txt");
    EXPECT_EQ(e.module().ImageStringList[0].Rozmiar, 12);
}

// Two loads over FTP share one connect and one login, and the connection stays open. Each load
// makes two event rounds, four in all, and the second load replaces the first load's list.
TEST_F(LoadModuleIndexTest, FtpFetchConnectsOnceAndStaysConnected) {
    e.run.settings.UpdateProtocol = "FTP";
    e.module().IndexFile = "lumidor\\index.kbx";  // sent as it stands
    e.ftp.Reply("lumidor\\index.kbx", ansiIndex);
    LoadModuleIndex(e.run, e.module().IndexFile);
    LoadModuleIndex(e.run, e.module().IndexFile);

    EXPECT_EQ(e.ftp.ConnectCalls(), 1);
    EXPECT_EQ(e.ftp.Logins(), 1);
    EXPECT_TRUE(e.ftp.Connected());
    EXPECT_EQ(e.ftp.Requests(),
              (std::vector<std::string>{"lumidor\\index.kbx", "lumidor\\index.kbx"}));
    EXPECT_EQ(e.view.eventsProcessed, 4);
    EXPECT_EQ(e.module().ImageStringList.size(), 1u);  // replaced, not appended
    EXPECT_TRUE(e.http.Requests().empty());
}

// debugBox is the box expected first, and errorText is the first error line recorded.
struct FetchFailureCase {
    const char* protocol;
    TransferErrorClass errorClass;
    bool debug;
    bool interactive;
    const char* debugBox;  // empty: none
    const char* errorText;
};

// The error class picks the text: CouldNotBind reports a missing index, SocketHandle a connection
// error, Other an unspecified error. The debug box is numbered 1 for HTTP and 2 for FTP whatever
// the class. An interactive run adds a warning box with the error and its cause. Every run records
// both lines, sets RunFailed and writes no copy.
TEST_F(LoadModuleIndexTest, FailedFetchRecordsTheClassTextAndEndsTheRun) {
    // clang-format off
    const FetchFailureCase cases[] = {
        {"HTTP", TransferErrorClass::CouldNotBind, true, false, "Błąd 1: refused", "Błąd: Brak pliku index!"},
        {"FTP", TransferErrorClass::CouldNotBind, true, true, "Błąd 2: refused", "Błąd: Brak pliku index!"},
        {"HTTP", TransferErrorClass::SocketHandle, false, false, "",
         "Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!"},
        {"FTP", TransferErrorClass::SocketHandle, true, false, "Błąd 2: refused",
         "Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!"},
        {"HTTP", TransferErrorClass::Other, true, true, "Błąd 1: refused",
         "Błąd: Nieokreślony błąd podczas pobierania pliku index!"},
        {"FTP", TransferErrorClass::Other, false, true, "",
         "Błąd: Nieokreślony błąd podczas pobierania pliku index!"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.errorText);
        // A fresh run per case, so flags, messages and files do not carry over.
        EngineRun r;
        r.run.settings.UpdateProtocol = c.protocol;
        r.run.DebugMode = c.debug;
        r.run.InteractiveMode = c.interactive;
        // Both clients fail any request, so the failure holds whichever protocol the case picks.
        r.http.Fail(kAnyRequest, c.errorClass, "refused");
        r.ftp.Fail(kAnyRequest, c.errorClass, "refused");

        int code = -1;
        try {
            LoadModuleIndex(r.run, r.module().IndexFile);
        } catch (const ProgramEnd& end) {
            code = end.exitCode();
        }
        EXPECT_EQ(code, kExitFailure);
        EXPECT_TRUE(r.run.RunFailed);
        EXPECT_FALSE(r.fs.HasFile(r.run.ModuleTempDir + "index.kbx"));

        // The cause follows the error in the log and the report in either mode.
        const std::string cause = "Przyczyna: refused (/lumidor/index.kbx)";
        std::vector<test::FakeView::Message> expectedBoxes;
        // An empty debugBox is detected by its first character being the terminating zero.
        if (*c.debugBox) expectedBoxes.push_back({c.debugBox, MsgIcon::Error, MsgButtons::Ok});
        if (c.interactive)
            expectedBoxes.push_back(
                {std::string(c.errorText) + "\r\n" + cause, MsgIcon::Warning, MsgButtons::Ok});
        ASSERT_EQ(r.view.messages.size(), expectedBoxes.size());
        for (std::size_t i = 0; i < expectedBoxes.size(); ++i) {
            EXPECT_EQ(r.view.messages[i].text, expectedBoxes[i].text);
            EXPECT_EQ(r.view.messages[i].icon, expectedBoxes[i].icon);
        }
        EXPECT_EQ(r.run.ErrorLines, (std::vector<std::string>{c.errorText, cause}));
    }
}

// A failed FTP connect is reported like a failed fetch of its class. The cause is the connect's
// message with the index path in brackets.
TEST_F(LoadModuleIndexTest, ConnectFailureOverFtpIsAFetchFailure) {
    e.run.settings.UpdateProtocol = "FTP";
    e.run.InteractiveMode = false;
    e.ftp.FailConnect(TransferErrorClass::SocketHandle, "no socket");
    EXPECT_EQ(LoadExpectingEnd(), kExitFailure);
    EXPECT_EQ(e.run.ErrorLines,
              (std::vector<std::string>{
                  "Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!",
                  "Przyczyna: no socket (/lumidor/index.kbx)"}));
}

// The trailing empty line makes the index malformed. The raw copy is still written, the stale
// entry is cleared and no parsed entry is kept.
TEST_F(LoadModuleIndexTest, MalformedIndexIsAReportedFailure) {
    e.run.InteractiveMode = false;
    e.module().ImageStringList.push_back(TDane{"stale", 1, 1, 0, 0});
    const std::string bad = kHeader + "a;2024-12-19 10:15;1;0;0\r\n\r\n";
    e.http.Reply(kAnyRequest, bad);

    EXPECT_EQ(LoadExpectingEnd(), kExitFailure);
    EXPECT_TRUE(e.run.RunFailed);
    EXPECT_EQ(e.run.ErrorLines, std::vector<std::string>{"Błąd: Błędny format pliku index!"});
    EXPECT_EQ(e.fs.Content(IndexCopy()), bad);
    EXPECT_TRUE(e.module().ImageStringList.empty());  // no partial entries
}

// A copy that cannot be created counts as an unspecified fetch failure whose cause names the
// native path, and debug mode shows the box numbered 1 for HTTP.
TEST_F(LoadModuleIndexTest, CopyThatCannotBeWrittenIsAnUnspecifiedFetchFailure) {
    e.run.DebugMode = true;
    e.run.InteractiveMode = false;
    e.fs.unwritable.insert(test::MemoryFileSystem::Norm(IndexCopy()));
    e.http.Reply(kAnyRequest, ansiIndex);

    EXPECT_EQ(LoadExpectingEnd(), kExitFailure);
    EXPECT_TRUE(e.run.RunFailed);
    ASSERT_EQ(e.run.ErrorLines.size(), 2u);
    EXPECT_EQ(e.run.ErrorLines[0], "Błąd: Nieokreślony błąd podczas pobierania pliku index!");
    EXPECT_EQ(e.run.ErrorLines[1],
              "Przyczyna: Nie można utworzyć pliku " + e.fs.NativePath(IndexCopy()));
    ASSERT_EQ(e.view.messages.size(), 1u);
    EXPECT_EQ(e.view.messages[0].text.rfind("Błąd 1: ", 0), 0u);

    // A disk that fills up while the copy is written ends the same way.
    EngineRun full;
    full.run.InteractiveMode = false;
    // Ten bytes cannot hold the index, so writing the copy fails partway and ends the run the same
    // way, with a cause after "Przyczyna: ".
    full.fs.diskSpace = 10;
    full.http.Reply(kAnyRequest, ansiIndex);
    EXPECT_THROW(LoadModuleIndex(full.run, full.module().IndexFile), ProgramEnd);
    ASSERT_EQ(full.run.ErrorLines.size(), 2u);
    EXPECT_EQ(full.run.ErrorLines[0], "Błąd: Nieokreślony błąd podczas pobierania pliku index!");
    EXPECT_EQ(full.run.ErrorLines[1].rfind("Przyczyna: ", 0), 0u);
}

}  // namespace
}  // namespace vantorell
