// The last step of the dialogs that save: the settings file is written, and a failure is said
// in an error box so that the dialog can stay open.
#pragma once

namespace vantorell {

struct RunContext;

// Writes the settings file (SaveToINI); false, after an error box with the reason, when it
// cannot be written.
bool SaveSettingsShowingError(RunContext& run);

}  // namespace vantorell
