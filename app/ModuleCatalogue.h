// Building the module catalogue: the modules of the settings file, then the server's list.
#pragma once

#include <string>
#include <vector>

#include "settings/IniFile.h"

namespace vantorell {

struct RunContext;

// Old layout (IniVer 1): the one module "Lumidor". Per-module layout: one module for every
// section other than Main and Proxy, in file order.
void FillCatalogueFromSettings(RunContext& run, const IniFile& ini);

// One line of the server's module list: name;index file;server folder;program file.
struct ModuleListLine {
    std::string name;
    std::string indexFile;
    std::string sourceDirectory;  // "/" separators and a trailing "/" (empty stays empty)
    std::string exePath;          // the rest of the line, ";" included
};
ModuleListLine ParseModuleListLine(const std::string& line);

// Known names (letter case ignored) get the server paths; new names are appended, left out of
// the update, and make the module dialog mandatory (ModulesConfigRequired). Throws
// std::runtime_error, merging nothing, when the index file or server folder of a line is not
// a plain path on the update server (a scheme, "@", a leading "//", a ":" before the first "/",
// a control character; over HTTP, no leading "/").
void MergeModuleList(RunContext& run, const std::vector<std::string>& lines);

// Fetches the server's module list over UpdateProtocol and merges it. A transfer error is shown
// in debug mode and start-up goes on; an empty list over HTTP and any other failure end the
// program (ProgramEnd with a failure exit code).
void FetchModuleList(RunContext& run);

// The first module becomes CurrentModule; an empty catalogue ends the program.
void SelectFirstModule(RunContext& run);

}  // namespace vantorell
