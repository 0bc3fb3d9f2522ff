/*
 * Runs a test script of clicks from a thread timer. The constructor splits the script at "|",
 * drops empty steps and starts a 200 ms timer. Through the thread's active instance, the timer
 * tries the front step and removes it only once it has been done. Each tick searches the thread's
 * visible, enabled top-level windows again, so a step just waits until its window or control
 * appears.
 */
#include "ui/win32/ScriptedClicks.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/win32/WideText.h"
#include "ui/win32/Form.h"
#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

namespace {

// A thread timer carries no user pointer, so Tick finds its instance here. A newer instance
// replaces an older one, and a destructor clears this only if it is still its own.
thread_local ScriptedClicks* active = nullptr;

std::vector<HWND> VisibleWindows() {
    std::vector<HWND> windows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM list) {
            // A window that waits for a modal one takes no clicks.
            if (::IsWindowVisible(window) && ::IsWindowEnabled(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The first visible, enabled child of a visible window that matches.
template <class Match>
HWND FindChild(Match match) {
    // The match travels by pointer inside the LPARAM because the enumeration callback is a lambda
    // without captures.
    struct Search {
        Match* match;
        HWND found = nullptr;
    } search{&match};
    for (HWND window : VisibleWindows()) {
        ::EnumChildWindows(
            window,
            [](HWND child, LPARAM data) {
                auto* s = reinterpret_cast<Search*>(data);
                if (!::IsWindowVisible(child) || !::IsWindowEnabled(child) || !(*s->match)(child))
                    return TRUE;
                s->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
    }
    return nullptr;
}

bool IsButton(HWND window) {
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    return _wcsicmp(className, L"BUTTON") == 0;
}

}  // namespace

ScriptedClicks::ScriptedClicks(const std::string& script) {
    std::size_t start = 0;
    // For example, "&Dalej||#6|" gives the steps "&Dalej" and "#6"; the empty pieces are dropped,
    // and the loop ends when no further bar is found.
    while (start <= script.size()) {
        const std::size_t bar = script.find('|', start);
        const std::string step =
            script.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!step.empty()) steps_.push_back(step);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    active = this;
    timer_ = ::SetTimer(nullptr, 0, 200, &ScriptedClicks::Tick);
}

ScriptedClicks::~ScriptedClicks() {
    if (timer_) ::KillTimer(nullptr, timer_);
    if (active == this) active = nullptr;
}

std::unique_ptr<ScriptedClicks> ScriptedClicks::FromEnvironment() {
    // The wide variable: the narrow one is in the ANSI code page.
    wchar_t script[4096] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"VANTORELL_TEST_CLICKS", script, 4096);
    // Zero means the variable is unset or empty; a value of 4096 characters or more does not fit
    // the buffer and is refused rather than cut.
    if (length == 0 || length >= 4096) return nullptr;
    return std::make_unique<ScriptedClicks>(platform::win32::Utf8(script));
}

void CALLBACK ScriptedClicks::Tick(HWND, UINT, UINT_PTR, DWORD) {
    // A step is logged and removed only after it succeeds; otherwise the same step is tried again
    // on the next tick.
    if (!active || active->steps_.empty()) return;
    if (active->TryFront()) {
        std::fprintf(stderr, "[test] click %s\n", active->steps_.front().c_str());
        std::fflush(stderr);
        active->steps_.pop_front();
    }
}

bool ScriptedClicks::TryFront() {
    const std::string& step = steps_.front();
    const std::size_t equals = step.find('=');
    // Text before the first "=" is a control name, and the rest becomes its text; a step starting
    // with "=" falls through and is matched as button text.
    if (equals != std::string::npos && equals > 0) {
        const std::wstring name = platform::win32::Wide(step.substr(0, equals));
        HWND control = FindChild([&](HWND child) { return ControlName(child) == name; });
        if (!control) return false;
        SetText(control, step.substr(equals + 1));
        return true;
    }
    // "#" followed by digits is a button id, e.g. "#6" gives 6; a lone "#" is matched as button
    // text.
    if (step.size() > 1 && step[0] == '#') {
        const int id = std::atoi(step.c_str() + 1);
        for (HWND window : VisibleWindows()) {
            wchar_t className[16] = {};
            ::GetClassNameW(window, className, 16);
            HWND button = ::GetDlgItem(window, id);
            if (std::wstring(className) != L"#32770" || !button || !::IsWindowEnabled(button))
                continue;
            // Posted: the step that the click starts runs in the message loop, not in here.
            ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(button));
            return true;
        }
        return false;
    }
    // The text is compared as the window holds it, including the "&" of the mnemonic, so the
    // script writes "&Dalej".
    HWND button = FindChild([&](HWND child) { return IsButton(child) && GetText(child) == step; });
    if (!button) return false;
    ::PostMessageW(button, BM_CLICK, 0, 0);
    return true;
}

}  // namespace vantorell::winui
