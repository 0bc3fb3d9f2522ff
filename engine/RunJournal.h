// The run's journal: the work a run has begun and not yet finished, kept beside the program
// file, so that the next start finishes or cleans up what a killed run left behind: partial
// copies of files being installed, obsolete files not yet removed, a temporary folder still
// full. Both drivers write it at the same points; start-up completes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorell {

struct RunContext;

inline constexpr const char* kJournalFileName = "Vantorell.journal";
// The run's errors name a journal that is not a plain file, or is too large to be one.
inline constexpr const char* kJournalNotPlainLine =
    "Ostrzeżenie: Plik Vantorell.journal nie jest zwykłym plikiem i został pominięty!";
inline constexpr const char* kJournalTooLargeLine =
    "Ostrzeżenie: Plik Vantorell.journal jest za duży i został pominięty!";

// The run begins to fill TempDir.
void JournalRunStarted(RunContext& run);
// CurrentModule's installation begins: its folder, its index, every name to be installed and
// the folders of those names that its folder does not have yet.
void JournalModuleInstalling(RunContext& run);
// CurrentModule is installed and its obsolete files are removed.
void JournalModuleDone(RunContext& run);
// The run is complete and TempDir cleared: nothing is pending any more.
void JournalRunDone(RunContext& run);

// A download of a large file that broke off: what arrived is kept in the folder
// PartialFolder(run) for a later run to continue, as long as the index entry stays the same.
struct PartialDownload {
    std::string module;     // the module's name in the catalogue
    std::string name;       // the entry's Nazwa
    std::string date;       // the entry's date, "yyyy-mm-dd hh:nn:ss"
    std::int64_t size = 0;  // the entry's bytes to transfer
    // Over HTTP the validator of the reply the bytes came from (the range request's If-Range);
    // empty over FTP and before the reply's headers came.
    std::string validator;
    std::string file;  // its name in PartialFolder(run), without folders
};

// The private folder below TempDir where partial downloads wait between runs.
std::string PartialFolder(const RunContext& run);
std::vector<PartialDownload> JournalPartials(RunContext& run);
// Records the partial download, replacing one of the same module and name.
void JournalKeepPartial(RunContext& run, const PartialDownload& partial);
// Forgets the partial download of that module and name (its file is the caller's).
void JournalDropPartial(RunContext& run, const std::string& module, const std::string& name);
// Empties TempDir, or, while the journal names partial downloads, everything in it but
// PartialFolder, where only the files the journal names stay.
void ClearTempDir(RunContext& run);

// Completes what the journal names, before the run does anything of its own: removes the
// partial copies ("….vantorell-new") of the files each listed module was installing, removes
// the obsolete files of each such module still in the catalogue and the folders its
// installation made that stayed empty, and empties the temporary folder the run used when it
// is this run's too (but for the partial downloads it names). Folders that are no module's folder
// of the catalogue, nor this run's temporary folder, are never touched. The journal then goes,
// but for the partial downloads; a step that failed outright keeps its part for the next start.
// CurrentModule is as it was. A journal that is not a plain file (a link, a pipe) or is too large
// is no journal: the run's errors say so and it is replaced.
void CompleteInterruptedRun(RunContext& run);

}  // namespace vantorell
