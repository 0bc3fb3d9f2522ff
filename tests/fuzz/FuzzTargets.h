// Entry points of the fuzz targets: each takes any bytes and must neither crash nor trip a
// sanitizer. libFuzzer drives them (tests/fuzz/LibFuzzerMain.cpp, built by scripts/fuzz); the
// normal test build replays the seed corpus in tests/fuzz/corpus/<name>/ through them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorell::fuzz {

struct FuzzTarget {
    const char* name;  // also the name of its corpus folder
    void (*run)(std::string_view bytes);
};

// Every target, by name.
const std::vector<FuzzTarget>& FuzzTargets();

void FuzzModuleIndex(std::string_view bytes);      // an index file as the server sends it
void FuzzModuleList(std::string_view bytes);       // the server's module list (".kbm" or text)
void FuzzVersionFile(std::string_view bytes);      // "Update.ver"
void FuzzSettingsFile(std::string_view bytes);     // "Vantorell.ini", wrapped secrets included
void FuzzTextAndDates(std::string_view bytes);     // text decoding, letter case, date texts
void FuzzVersionResource(std::string_view bytes);  // a program file's version resource
void FuzzArchive(std::string_view bytes);          // ZIP extraction into a scratch folder
void FuzzJournal(std::string_view bytes);          // "Vantorell.journal" at the next start
// A module's signed content record: 64 bytes of signature, then "index.kbx-sha256".
void FuzzContentRecord(std::string_view bytes);

}  // namespace vantorell::fuzz
