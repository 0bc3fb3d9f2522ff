// Change detection: which entries of the current module's index need their file fetched, and
// the download list built from that selection.
#pragma once

#include "base/DateTime.h"

namespace vantorell {

struct RunContext;

// Selects every entry of run.CurrentModule whose file is missing in ProgramDirectory (a folder
// of that name counts as missing), whose date cannot be read, or which is older than the
// index date by at least a minute. The caller resets FilesCount and FilesSize beforehand.
void DetectChangedFiles(RunContext& run);

// Appends entry entryNumber of the current module's index to its selection.
void SelectFile(RunContext& run, int entryNumber);

// True when indexDate is later than localDate by at least one minute. Dates are compared as
// stored, without any time-zone correction.
bool IsNewer(DateTime indexDate, DateTime localDate);

// Turns the current module's selection into FilesList and sets FilesNumber.
void BuildDownloadList(RunContext& run);

}  // namespace vantorell
