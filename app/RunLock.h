// One run at a time: the exclusive lock that a run holds from its first step to its end.
#pragma once

namespace vantorell {

struct RunContext;

// The lock file beside the program file.
inline constexpr const char* kRunLockFileName = "Vantorell.lock";

// Takes the run's lock on kRunLockFileName in the program's folder and keeps it in run.RunLock,
// waiting up to run.build.runLockWaitSeconds while another run holds it (a start by a person
// does not wait). When that run is
// still going, the program ends with kExitBusy; when the lock file cannot be used (a link, no
// access), it ends as failed. Either end shows its reason and adds it to the log; neither
// writes a report, which belongs to the run that holds the lock.
void TakeRunLock(RunContext& run);

}  // namespace vantorell
