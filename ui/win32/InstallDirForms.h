// The installation dialog "Wybór katalogu instalacji" (TForm1) and the system's folder picker,
// which stands for the folder dialog (TInstallDirForm) and the wizard's folder-browse dialog.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/View.h"
#include "ui/win32/Form.h"

namespace vantorell::winui {

class TForm1 : public Form {
public:
    // Shows label, with "&Uaktualnij tą instalację" enabled when keepEnabled; every answer goes
    // to answered, which returns true when the dialog closes. The close box answers Keep.
    TForm1(HWND centreOn, const std::string& label, bool keepEnabled,
           std::function<bool(InstallDirAnswer)> answered);

protected:
    void OnCloseBox() override { Answer(InstallDirAnswer::Keep); }

private:
    void Answer(InstallDirAnswer answer);
    std::function<bool(InstallDirAnswer)> answered_;
};

// The shell's folder picker (SHBrowseForFolderW, new-style, with its button for new folders),
// rooted at the desktop, opened with startFolder selected and scrolled into view, so that OK
// without another choice keeps it. prompt stands above the tree; windowCaption, when given,
// replaces the system's caption. The chosen folder (without a trailing "\"), or nullopt on
// cancel.
std::optional<std::string> BrowseFolder(HWND owner, const std::string& prompt,
                                        const std::string& startFolder,
                                        const std::string& windowCaption = {});

}  // namespace vantorell::winui
