#include "app/ModuleCatalogue.h"

#include <memory>

#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "base/Text.h"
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
        WriteError(run, std::string("Błąd: ") + kModuleListError);
        throw ProgramEnd(kExitFailure, kModuleListError);
    }
}

void SelectFirstModule(RunContext& run) {
    if (run.Modules.Count() == 0) EndWithoutModules(run);
    run.SelectModule(0);
}

}  // namespace vantorell
