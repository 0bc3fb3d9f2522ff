// The run's journal: the work a run has begun and not yet finished, kept beside the program
// file, so that the next start finishes or cleans up what a killed run left behind: partial
// copies of files being installed, obsolete files not yet removed, a temporary folder still
// full. Both drivers write it at the same points; start-up completes it.
#pragma once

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

// Completes what the journal names, before the run does anything of its own: removes the
// partial copies ("….vantorell-new") of the files each listed module was installing, removes
// the obsolete files of each such module still in the catalogue and the folders its
// installation made that stayed empty, and empties the temporary folder the run used when it
// is this run's too. Folders that are no module's folder of the catalogue, nor this run's
// temporary folder, are never touched. The journal then goes; a step that failed outright keeps
// its part for the next start. CurrentModule is as it was. A journal that is not a plain file
// (a link, a pipe) or is too large is no journal: the run's errors say so and it is replaced.
void CompleteInterruptedRun(RunContext& run);

}  // namespace vantorell
