/*
 * Implements the core's view on Windows: message boxes, draining the message queue, the status
 * label and the progress bar. Status lines and download progress can also be echoed to standard
 * error. Boxes and dialogs are owned by the visible window that VisibleOwner picks.
 */
#include "ui/win32/Win32View.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/WideText.h"
#include "ui/win32/InstallDirForms.h"
#include "ui/win32/InteractiveForm.h"

namespace vantorell::winui {

using platform::win32::Wide;

namespace {

UINT IconStyle(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Error:
            return MB_ICONERROR;
        case MsgIcon::Warning:
            return MB_ICONWARNING;
        case MsgIcon::Information:
            return MB_ICONINFORMATION;
        case MsgIcon::Question:
            return MB_ICONQUESTION;
        case MsgIcon::None:
            break;
    }
    return 0;
}

UINT ButtonStyle(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::OkCancel:
            return MB_OKCANCEL;
        case MsgButtons::YesNo:
            return MB_YESNO;
        case MsgButtons::Ok:
            break;
    }
    return MB_OK;
}

// The answer taken when no box could be shown: No, Cancel, or Ok, depending on the buttons.
MsgResult DefaultAnswer(MsgButtons buttons) {
    return buttons == MsgButtons::YesNo      ? MsgResult::No
           : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                             : MsgResult::Ok;
}

// Line ends as the system's boxes want them: CR LF.
std::wstring BoxText(const std::string& text) {
    // A lone CR, a lone LF and CR LF each become CR LF, so "a\rb\n\r\nc" turns into
    // "a\r\nb\r\n\r\nc".
    std::string normal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normal += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            normal += "\r\n";
        } else {
            normal += text[i];
        }
    }
    return Wide(normal);
}

}  // namespace

HWND Win32View::VisibleOwner() const {
    // A box opened from a dialog belongs to the dialog.
    HWND active = ::GetActiveWindow();
    if (active && ::IsWindowVisible(active)) return active;
    // If neither the active window nor the owner is visible, the box opens with no owner.
    return owner_ && ::IsWindowVisible(owner_) ? owner_ : nullptr;
}

MsgResult Win32View::ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) {
    const int answer = ::MessageBoxW(VisibleOwner(), BoxText(text).c_str(), L"Vantorell",
                                     IconStyle(icon) | ButtonStyle(buttons) | MB_SETFOREGROUND);
    switch (answer) {
        case IDOK:
            return MsgResult::Ok;
        case IDYES:
            return MsgResult::Yes;
        case IDNO:
            return MsgResult::No;
        case IDCANCEL:
            return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
        // This includes 0, which MessageBoxW returns when it fails.
        default:
            std::fprintf(stderr, "%s\n", text.c_str());
            return DefaultAnswer(buttons);
    }
}

void Win32View::ProcessEvents() {
    MSG message{};
    // Drains the queue without waiting, so a long task can call this between steps.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for the message loop that follows.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void Win32View::SetStatus(const std::string& text) {
    if (status_) {
        SetText(status_, text);
        ::UpdateWindow(status_);
    }
    // Repeated text is echoed only once.
    if (echo_ && text != lastStatus_) std::fprintf(stderr, "%s\n", text.c_str());
    lastStatus_ = text;
    // Resets the progress echo, so the first position after a new status always prints.
    lastEchoKb_ = -1;
}

void Win32View::SetGaugeMax(std::int64_t kilobytes) {
    // Clamped to 0..INT32_MAX because the bar takes 32-bit int values.
    if (gauge_)
        ::SendMessageW(gauge_, PBM_SETRANGE32, 0,
                       static_cast<LPARAM>(std::clamp<std::int64_t>(kilobytes, 0, INT32_MAX)));
}

void Win32View::SetGaugePosition(std::int64_t kilobytes) {
    if (gauge_)
        ::SendMessageW(gauge_, PBM_SETPOS,
                       static_cast<WPARAM>(std::clamp<std::int64_t>(kilobytes, 0, INT32_MAX)), 0);
    // Progress on a terminal: at most one line per 256 kB moved.
    if (echo_ && (lastEchoKb_ < 0 || kilobytes - lastEchoKb_ >= 256 || kilobytes < lastEchoKb_)) {
        std::fprintf(stderr, "  %lld kB\n", static_cast<long long>(kilobytes));
        lastEchoKb_ = kilobytes;
    }
}

void Win32View::ShowGauge(bool visible) {
    // SW_SHOWNA shows the bar without activating its window.
    if (gauge_) ::ShowWindow(gauge_, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32View::ShowSplashStatusLine() {
    if (splash_ && splash_->Handle()) {
        splash_->ShowStatusLine();
        // From now on, status text goes to the splash window's second label.
        status_ = splash_->Label2();
    }
}

MsgResult Win32View::AskInteractiveMode() {
    TInteractiveForm prompt(VisibleOwner(), interactiveSeconds_);
    // Without a window, the question is written to standard error and answered No.
    if (!prompt.Handle()) {
        std::fprintf(stderr, "Czy przejść w tryb interaktywny? Nie\n");
        return MsgResult::No;
    }
    return prompt.Ask();
}

std::optional<std::string> Win32View::BrowseForFolder(const std::string& caption,
                                                      const std::string& startFolder) {
    return BrowseFolder(VisibleOwner(), caption, startFolder);
}

void Win32View::RunInstallDirChoice(const std::string& label, bool keepEnabled,
                                    const std::function<bool(InstallDirAnswer)>& answered) {
    TForm1 dialog(VisibleOwner(), label, keepEnabled, answered);
    if (!dialog.Handle()) {
        // Nobody can answer: the found folder stands.
        std::fprintf(stderr, "%s\n", label.c_str());
        answered(InstallDirAnswer::Keep);
        return;
    }
    dialog.ShowModal(VisibleOwner());
}

std::optional<std::string> Win32View::RunInstallDirForm(const std::string& installDir) {
    auto chosen =
        BrowseFolder(VisibleOwner(), "Wskaż katalog do instalacji oprogramowania:", installDir,
                     "Wybór katalogu instalacji...");
    // Cancel (nullopt) passes through unchanged; "C:\Prog" becomes "C:\Prog\", and an empty choice
    // becomes "\".
    if (chosen && (chosen->empty() || chosen->back() != '\\')) *chosen += '\\';
    return chosen;
}

}  // namespace vantorell::winui
