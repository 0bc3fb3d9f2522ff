// What the core asks of the windows. The Qt views implement it; tests use a fake. A method added
// here must also be forwarded by the wizard's StepView (app/Wizard.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantorell {

enum class MsgIcon { Error, Warning, Information, Question, None };
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgResult { Ok, Cancel, Yes, No };

// The answers of the installation dialog.
enum class InstallDirAnswer {
    Keep,      // "&Uaktualnij tą instalację", or the close box
    PointNew,  // "&Wskaż nowy katalog instalacji"
    GiveUp,    // "&Zrezygnuj"
};

class IView {
public:
    virtual ~IView() = default;
    // A modal message box; returns the button pressed (closing the box gives Cancel or No).
    virtual MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) = 0;
    // Lets the window system process pending events.
    virtual void ProcessEvents() = 0;
    // The status line: the splash window's Label2 during the unattended run, the main
    // window's lblMainBlack in the wizard.
    virtual void SetStatus(const std::string& text) = 0;
    // The progress gauge, in kilobytes.
    virtual void SetGaugeMax(std::int64_t kilobytes) = 0;
    virtual void SetGaugePosition(std::int64_t kilobytes) = 0;
    virtual void ShowGauge(bool visible) = 0;
    // Someone can see the status line or the gauge (false for windows without a screen).
    virtual bool Watched() { return true; }
    // Passes on what a pacing view still holds back (the latest status text and gauge
    // position); nothing to do for a view that shows every call at once.
    virtual void Flush() {}
    // The splash window makes room for its status line (Label1 to the top, Label2 shown).
    virtual void ShowSplashStatusLine() {}
    // The start-up question whether to use the interactive mode (30 seconds, then No).
    virtual MsgResult AskInteractiveMode() { return MsgResult::No; }

    // Folders cross this interface in the system's own form.

    // The system's folder-browse dialog, starting at startFolder; the folder chosen with OK,
    // nullopt on cancel.
    virtual std::optional<std::string> BrowseForFolder(const std::string& caption,
                                                       const std::string& startFolder) {
        (void)caption;
        (void)startFolder;
        return std::nullopt;
    }
    // The installation dialog (TForm1): shows label, with "&Uaktualnij tą instalację" enabled
    // when keepEnabled, and hands every answer to answered, which returns true when the dialog
    // closes. The close box answers Keep.
    virtual void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                                     const std::function<bool(InstallDirAnswer)>& answered) {
        (void)label;
        (void)keepEnabled;
        answered(InstallDirAnswer::Keep);
    }
    // The folder dialog (TInstallDirForm), opened at installDir (empty: the tree's default
    // position); the folder selected with "&OK", ending with a separator, or nullopt.
    virtual std::optional<std::string> RunInstallDirForm(const std::string& installDir) {
        (void)installDir;
        return std::nullopt;
    }
};

// A view that shows nothing and answers every question with its default.
class NullView : public IView {
public:
    MsgResult ShowMessage(const std::string&, MsgIcon, MsgButtons buttons) override {
        return buttons == MsgButtons::YesNo      ? MsgResult::No
               : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                                 : MsgResult::Ok;
    }
    void ProcessEvents() override {}
    void SetStatus(const std::string&) override {}
    void SetGaugeMax(std::int64_t) override {}
    void SetGaugePosition(std::int64_t) override {}
    void ShowGauge(bool) override {}
};

}  // namespace vantorell
