#include "app/ModuleCatalogue.h"

#include <memory>
#include <stdexcept>

#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "report/Report.h"
#include "run/Errors.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

const char* const kModuleListError = "Błąd pobierania informacji o modułach!";

[[noreturn]] void EndWithoutModules(RunContext& run) {
    run.view->ShowMessage(kModuleListError, MsgIcon::Error, MsgButtons::Ok);
    throw ProgramEnd(kExitFailure, kModuleListError);
}

// The text before the first ";" (empty when there is none).
std::string Field(const std::string& text) {
    std::size_t sep = text.find(';');
    return sep == std::string::npos ? std::string() : text.substr(0, sep);
}

// Drops everything up to and including the first ";"; without one the text stays whole.
std::string Cut(const std::string& text) {
    std::size_t sep = text.find(';');
    return sep == std::string::npos ? text : text.substr(sep + 1);
}

// The list's paths are paths on the update server that the program appends to the server's
// address (over HTTP) or hands to the FTP client. A scheme ("file:", "http://"), an authority
// ("@", a leading "//", a ":" before the first "/") or a control character would let the list
// send a request to another host or another service; over HTTP a path that does not begin with
// "/" would go on with the host's name. An empty field is a module the server leaves without
// that path.
bool IsServerPath(const std::string& path, bool overHttp) {
    if (path.empty()) return true;
    std::string p = path;
    for (char& c : p) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        if (c == '\\') c = '/';
    }
    if (p.starts_with("//") || p.find('@') != std::string::npos) return false;
    const std::size_t colon = p.find(':');
    if (colon != std::string::npos && colon < p.find('/')) return false;
    return !overHttp || p.front() == '/';
}

}  // namespace

void FillCatalogueFromSettings(RunContext& run, const IniFile& ini) {
    const std::string programFolder = run.sys.env->ProgramFolder();
    if (run.settings.IniVer == 1) {
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory =
            FolderPath(ini.ReadString("Main", "ProgramDirectory", programFolder));
        prog->ActSuccess = 1;
        run.Modules.Add("Lumidor", std::move(prog));
        return;
    }
    for (const std::string& section : ini.Sections()) {
        if (SameText(section, "Main") || SameText(section, "Proxy")) continue;
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory =
            FolderPath(ini.ReadString(section, "ProgramDirectory", programFolder));
        prog->ActSuccess = static_cast<std::int8_t>(ini.ReadInteger(section, "Actualization", 0));
        run.Modules.Add(ini.ReadString(section, "ID", ""), std::move(prog));
    }
}

ModuleListLine ParseModuleListLine(const std::string& line) {
    ModuleListLine out;
    std::string rest = line;
    out.name = Field(rest);
    rest = Cut(rest);
    out.indexFile = Field(rest);
    rest = Cut(rest);
    out.sourceDirectory = LinDir(FolderPath(Field(rest)));
    rest = Cut(rest);
    out.exePath = rest;
    return out;
}

void MergeModuleList(RunContext& run, const std::vector<std::string>& lines) {
    const bool overHttp = run.settings.UpdateProtocol == "HTTP";
    for (const std::string& line : lines) {
        const ModuleListLine m = ParseModuleListLine(line);
        if (!IsServerPath(m.indexFile, overHttp) || !IsServerPath(m.sourceDirectory, overHttp))
            throw std::runtime_error("Not a path on the update server: " + line);
    }
    for (const std::string& line : lines) {
        ModuleListLine m = ParseModuleListLine(line);
        TProg* prog = run.Modules.Find(m.name);
        if (!prog) {
            auto fresh = std::make_unique<TProg>();
            fresh->ActSuccess = 0;
            prog = &run.Modules.Add(m.name, std::move(fresh));
            run.ModulesConfigRequired = true;
        }
        prog->IndexFile = m.indexFile;
        prog->SourceDirectory = m.sourceDirectory;
        prog->ExePath = m.exePath;
    }
}

void FetchModuleList(RunContext& run) {
    const UpdateServer server = run.Server();
    // The list as text over HTTP, its ANSI form over FTP; never a cached copy.
    const FetchRequest request{"/Vantorell/ModulesList.txt", "Vantorell/ModulesList.kbm",
                               AfterFetch::KeepFtpLogin, true};
    const bool overFtp = !server.OverHttp();
    const std::string address = server.HttpUrl(request);
    try {
        // Over HTTP the first reply is thrown away: only the second one is used.
        if (!overFtp) run.http->GetText(address, kModuleListReplyLimit, kFresh);
        std::string text = server.FetchText(request, kModuleListReplyLimit, *run.sys.codePage);
        if (!overFtp && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        const std::vector<std::string> lines = SplitLines(text);
        if (!overFtp && lines.empty()) EndWithoutModules(run);
        MergeModuleList(run, lines);
    } catch (const TransferError& e) {
        if (overFtp) {
            ShowDebugError(run, std::string("Błąd 4: ") + e.what());
        } else {
            ShowDebugError(run, std::string("Błąd 3: ") + e.what() + "\r\n" + address);
        }
    } catch (const std::exception&) {
        // The program ends before any report: the log keeps the reason all the same.
        const std::string text = std::string("Błąd: ") + kModuleListError;
        WriteError(run, text);
        AppendLogLine(run, text);
        throw ProgramEnd(kExitFailure, kModuleListError);
    }
}

void SelectFirstModule(RunContext& run) {
    if (run.Modules.Count() == 0) EndWithoutModules(run);
    run.SelectModule(0);
}

}  // namespace vantorell
