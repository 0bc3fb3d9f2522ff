// The module index: fetching it from the update server, keeping its copy "index.kbx" and
// reading it into the module's entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "settings/Catalogue.h"

namespace vantorell {

struct RunContext;

// What an index file holds.
struct ModuleIndexContent {
    std::string NazwaProgramu;
    std::string WersjaProgramu;
    std::vector<TDane>
        Entries;  // file order; names that would leave the module's folder are left out
};

// Reads the text of an index file (UTF-8, already decoded from the ANSI code page).
// nullopt when the file is malformed: a header whose number or date does not convert, an entry
// whose date or packing flag does not convert, an empty line after the header.
std::optional<ModuleIndexContent> ParseModuleIndex(std::string_view text);
// The same from the stored copy, read in blocks of blockSize bytes, with the lines that hold
// letters beyond ASCII decoded from the ANSI code page; expectedLines sizes the entries at once.
// Throws std::runtime_error when the stream cannot be read.
std::optional<ModuleIndexContent> ParseModuleIndex(platform::IReadStream& in,
                                                   platform::ICodePage& codePage,
                                                   std::size_t expectedLines = 0,
                                                   std::size_t blockSize = 64 * 1024);

// Fetches the index of run.CurrentModule from remotePath, writes it unchanged to
// run.ModuleTempDir + "index.kbx" and fills ImageStringList, NazwaProgramu and WersjaProgramu.
// A failed fetch, a failed write of the copy or a malformed index ends the run (throws
// ProgramEnd with a failure exit code) after the error has been recorded and the report written.
void LoadModuleIndex(RunContext& run, const std::string& remotePath);

}  // namespace vantorell
