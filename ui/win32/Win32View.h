// The Windows implementation of the core's view interface: message boxes, event processing,
// the status line and the gauge.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/View.h"
#include "platform/win32/WinApi.h"
#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

// Message boxes carry the program's title and the system's buttons. A box that cannot be shown
// (no window station or display) writes its text to standard error and takes its default
// answer, as the Linux program does without a screen.
class Win32View : public IView {
public:
    static constexpr const wchar_t* kInteractiveCaption = L"Tryb interaktywny";

    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    void ProcessEvents() override;
    void SetStatus(const std::string& text) override;
    void SetGaugeMax(std::int64_t kilobytes) override;
    void SetGaugePosition(std::int64_t kilobytes) override;
    void ShowGauge(bool visible) override;
    void ShowSplashStatusLine() override;
    // The window "Tryb interaktywny" (TInteractiveForm): Yes, No (also when the time runs out)
    // or Cancel (closed).
    MsgResult AskInteractiveMode() override;
    // The system's folder picker, opened on startFolder.
    std::optional<std::string> BrowseForFolder(const std::string& caption,
                                               const std::string& startFolder) override;
    // The installation dialog "Wybór katalogu instalacji" (TForm1).
    void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                             const std::function<bool(InstallDirAnswer)>& answered) override;
    // The folder dialog: the system's folder picker captioned "Wybór katalogu instalacji...",
    // opened on installDir; the folder chosen with OK, ending with "\".
    std::optional<std::string> RunInstallDirForm(const std::string& installDir) override;

    void SetSplash(TSplashForm* splash) { splash_ = splash; }
    void SetOwner(HWND owner) { owner_ = owner; }
    void SetStatusLabel(HWND label) { status_ = label; }
    // A progress bar control (PROGRESS_CLASS).
    void SetGauge(HWND gauge) { gauge_ = gauge; }
    // Also write status lines (and download progress) to standard error.
    void SetEchoToTerminal(bool echo) { echo_ = echo; }
    // How long the interactive-mode question waits (30 seconds).
    void SetInteractiveSeconds(int seconds) { interactiveSeconds_ = seconds; }

private:
    HWND VisibleOwner() const;

    TSplashForm* splash_ = nullptr;
    HWND owner_ = nullptr;
    HWND status_ = nullptr;
    HWND gauge_ = nullptr;
    bool echo_ = false;
    int interactiveSeconds_ = 30;
    std::string lastStatus_;
    std::int64_t lastEchoKb_ = -1;
};

}  // namespace vantorell::winui
