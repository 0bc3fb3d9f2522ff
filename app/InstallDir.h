// The choice of a module's installation folder: the installation dialog (TForm1), opened by the
// wizard with the folder its installation discovery found, and the folder dialog
// (TInstallDirForm) behind its "&Wskaż nowy katalog instalacji" and the module selection dialog.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;

inline constexpr char kInstallDirFormCaption[] = "Wskaż katalog do instalacji oprogramowania:";

// The installation dialog's label for a found folder (the folder in the system's own form).
std::string InstallDirChoiceLabel(RunContext& run, const std::string& foundDir);

// Shows the installation dialog for foundDir (ending with "\") and returns SelectedInstallDir:
// foundDir, or the folder chosen in the folder dialog (ending with "\"). "&Zrezygnuj" ends the
// program at once with exit code 0 (ProgramEnd), without a report.
std::string ChooseInstallDir(RunContext& run, const std::string& foundDir);

// "&OK" of the folder dialog on folder (the system's own form): true when the current user may
// create files there; otherwise the user is told so and the dialog stays open.
bool InstallDirAcceptable(RunContext& run, const std::string& folder);

// "&Nowy folder" of the folder dialog: creates name (one level, or several separated by "\" or
// "/") below selected (a folder in the system's own form) through CreateDirTree, which reports
// its own failures. Returns the new folder in the system's own form, to be selected.
std::string CreateNewFolder(RunContext& run, const std::string& selected, const std::string& name);

}  // namespace vantorell
