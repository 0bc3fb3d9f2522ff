// Folder and server path texts.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

// Every "/" turned into "\"; an empty text stays empty; a trailing "\" is added when missing.
std::string IsDir(const std::string& path);
// Every "\" turned into "/".
std::string LinDir(const std::string& path);
// Creates every missing folder level of name (levels end with "\") below path (an existing
// folder ending with "\"); the part after the last "\" is a file name. On a failure records
// "Błąd: Błąd tworzenia katalogu <folder>!" through WriteError and sets UpdateAborted.
void CreateDirTree(RunContext& run, std::string path, std::string name);

}  // namespace vantorell
