#include "ui/win32/Win32View.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/WideText.h"

namespace vantorell::winui {

using platform::win32::Wide;

namespace {

constexpr wchar_t kQuestion[] = L"Czy przejść w tryb interaktywny?";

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

MsgResult DefaultAnswer(MsgButtons buttons) {
    return buttons == MsgButtons::YesNo      ? MsgResult::No
           : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                             : MsgResult::Ok;
}

// Line ends as the system's boxes want them: CR LF.
std::wstring BoxText(const std::string& text) {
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

// The interactive-mode question's countdown, run by a thread timer while the box is up.
struct Countdown {
    int left = 30;
    HWND box = nullptr;
};
thread_local Countdown* countdown = nullptr;

BOOL CALLBACK FindQuestionBox(HWND window, LPARAM found) {
    wchar_t className[16] = {}, caption[64] = {};
    ::GetClassNameW(window, className, 16);
    ::GetWindowTextW(window, caption, 64);
    if (std::wstring(className) == L"#32770" &&
        std::wstring(caption) == Win32View::kInteractiveCaption) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK ShowSecondsLeft(HWND child, LPARAM text) {
    wchar_t current[64] = {};
    ::GetWindowTextW(child, current, 64);
    if (std::wstring(current).rfind(kQuestion, 0) == 0) {
        ::SetWindowTextW(child, reinterpret_cast<const wchar_t*>(text));
        return FALSE;
    }
    return TRUE;
}

std::wstring QuestionText(int seconds) {
    return std::wstring(kQuestion) + L"\r\n(" + std::to_wstring(seconds) + L"s)";
}

void CALLBACK CountdownTick(HWND, UINT, UINT_PTR, DWORD) {
    if (!countdown) return;
    if (!countdown->box)
        ::EnumThreadWindows(::GetCurrentThreadId(), &FindQuestionBox,
                            reinterpret_cast<LPARAM>(&countdown->box));
    if (!countdown->box) return;
    countdown->left = std::max(countdown->left - 1, 0);
    const std::wstring text = QuestionText(countdown->left);
    ::EnumChildWindows(countdown->box, &ShowSecondsLeft, reinterpret_cast<LPARAM>(text.c_str()));
    if (countdown->left == 0)
        ::PostMessageW(countdown->box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
}

}  // namespace

HWND Win32View::VisibleOwner() const {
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
        default:
            std::fprintf(stderr, "%s\n", text.c_str());
            return DefaultAnswer(buttons);
    }
}

void Win32View::ProcessEvents() {
    MSG message{};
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
    if (echo_ && text != lastStatus_) std::fprintf(stderr, "%s\n", text.c_str());
    lastStatus_ = text;
    lastEchoKb_ = -1;
}

void Win32View::SetGaugeMax(std::int64_t kilobytes) {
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
    if (gauge_) ::ShowWindow(gauge_, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32View::ShowSplashStatusLine() {
    if (splash_ && splash_->Handle()) {
        splash_->ShowStatusLine();
        status_ = splash_->Label2();
    }
}

MsgResult Win32View::AskInteractiveMode() {
    Countdown state{interactiveSeconds_, nullptr};
    Countdown* outer = countdown;
    countdown = &state;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 1000, &CountdownTick);
    const int answer =
        ::MessageBoxW(VisibleOwner(), QuestionText(interactiveSeconds_).c_str(),
                      kInteractiveCaption, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
    ::KillTimer(nullptr, timer);
    countdown = outer;
    if (answer == IDYES) return MsgResult::Yes;
    if (answer == 0) std::fprintf(stderr, "Czy przejść w tryb interaktywny? Nie\n");
    return MsgResult::No;
}

}  // namespace vantorell::winui
