#include "engine/ModuleIndex.h"

#include <climits>
#include <memory>
#include <stdexcept>

#include "base/ProgramEnd.h"
#include "base/RunContext.h"
#include "base/Text.h"
#include "report/Report.h"

namespace vantorell {

namespace {

// The text before the first ";" of the rest of a line; empty when the rest holds no ";".
std::string NextField(const std::string& rest) {
    std::size_t p = rest.find(';');
    return p == std::string::npos ? std::string() : rest.substr(0, p);
}

// The rest of a line loses the first occurrence of text + ";". For numbers the caller passes
// the number written back in plain decimal form, not the text it read, so "007;" or "+7;" keep
// their extra characters in front of the next field; index files written by other tools rely
// on exactly this reading.
void RemoveField(std::string& rest, const std::string& text) {
    std::size_t p = rest.find(text + ";");
    if (p != std::string::npos) rest.erase(p, text.size() + 1);
}

bool ToInt32(const std::string& text, int& value) {
    long long v = 0;
    if (!ToInt64(text, v) || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

std::optional<TDane> ParseEntry(std::string rest) {
    TDane d;
    d.Nazwa = NextField(rest);
    RemoveField(rest, d.Nazwa);

    std::string dateText = NextField(rest);
    auto date = ParseDateTime(dateText);
    if (!date) return std::nullopt;
    d.Data = *date;
    RemoveField(rest, dateText);

    long long size = 0;
    d.Rozmiar = ToInt64(NextField(rest), size) ? size : 0;
    RemoveField(rest, std::to_string(d.Rozmiar));

    int gzip = 0;
    if (!ToInt32(NextField(rest), gzip)) return std::nullopt;
    d.Gzip = static_cast<std::uint8_t>(static_cast<unsigned>(gzip) & 0xFFu);
    RemoveField(rest, std::to_string(d.Gzip));

    long long packed = 0;
    d.RozmiarGzip = ToInt64(rest, packed) ? packed : 0;
    return d;
}

// A failure of the fetch or of storing the copy: the debug box, the error line chosen by the
// failure's class, then the run ends as failed.
[[noreturn]] void FailIndexFetch(RunContext& run, bool http, TransferErrorClass errorClass,
                                 const std::string& message) {
    ShowDebugError(run, (http ? "Błąd 1: " : "Błąd 2: ") + message);
    switch (errorClass) {
        case TransferErrorClass::CouldNotBind:
            WriteError(run, "Błąd: Brak pliku index!");
            break;
        case TransferErrorClass::SocketHandle:
            WriteError(run, "Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!");
            break;
        case TransferErrorClass::Other:
            WriteError(run, "Błąd: Nieokreślony błąd podczas pobierania pliku index!");
            break;
    }
    run.RunFailed = true;
    WriteReport(run);
    throw ProgramEnd(kExitFailure, message);
}

// Writes the copy and reads it back; the text parsed is the text stored. An error text when
// either fails.
std::optional<std::string> StoreCopy(RunContext& run, const std::string& path,
                                     const std::string& bytes, std::string& stored) {
    try {
        auto out = run.sys.fs->OpenWrite(path, false);
        if (!out) return "Nie można utworzyć pliku " + path;
        out->Write(bytes.data(), bytes.size());
        out->Close();
        auto in = run.sys.fs->OpenRead(path);
        if (!in) return "Nie można odczytać pliku " + path;
        stored.clear();
        char buffer[16384];
        std::size_t n;
        while ((n = in->Read(buffer, sizeof buffer)) > 0) stored.append(buffer, n);
    } catch (const ProgramEnd&) {
        throw;
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace

std::optional<ModuleIndexContent> ParseModuleIndex(const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) return std::nullopt;

    ModuleIndexContent content;
    std::string rest = lines[0];
    content.NazwaProgramu = NextField(rest);
    RemoveField(rest, content.NazwaProgramu);
    content.WersjaProgramu = NextField(rest);
    RemoveField(rest, content.WersjaProgramu);
    int number = 0;
    if (!ToInt32(NextField(rest), number)) return std::nullopt;
    RemoveField(rest, std::to_string(number));
    if (!ParseDate(NextField(rest))) return std::nullopt;

    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto entry = ParseEntry(lines[i]);
        if (!entry) return std::nullopt;
        if (!LeavesFolder(entry->Nazwa)) content.Entries.push_back(std::move(*entry));
    }
    return content;
}

void LoadModuleIndex(RunContext& run, const std::string& remotePath) {
    TProg& module = *run.CurrentModule;
    module.ImageStringList.clear();

    const bool http = run.settings.UpdateProtocol == "HTTP";
    std::string bytes;
    try {
        if (http) {
            bytes = run.http->Get(run.UrlScheme + run.ServerAddress + remotePath, kIndexReplyLimit);
            run.view->ProcessEvents();
            run.http->Disconnect();
        } else {
            if (!run.ftp->Connected()) run.ftp->Connect();
            run.view->ProcessEvents();
            bytes = run.ftp->Get(remotePath, kIndexReplyLimit);
            run.view->ProcessEvents();
        }
    } catch (const TransferError& e) {
        FailIndexFetch(run, http, e.errorClass(), e.what());
    }

    std::string stored;
    if (auto failure = StoreCopy(run, run.ModuleTempDir + "index.kbx", bytes, stored))
        FailIndexFetch(run, http, TransferErrorClass::Other, *failure);

    auto content = ParseModuleIndex(run.sys.codePage->FromAnsi(stored));
    if (!content) FailRun(run, "Błąd: Błędny format pliku index!");

    module.NazwaProgramu = std::move(content->NazwaProgramu);
    module.WersjaProgramu = std::move(content->WersjaProgramu);
    module.ImageStringList = std::move(content->Entries);
}

}  // namespace vantorell
