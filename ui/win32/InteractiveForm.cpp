/*
 * Asks a yes/no question in a modal window with a countdown. The constructor lays out the prompt,
 * a countdown label and two buttons. Ask starts two window timers around the modal loop. OnMessage
 * updates the label every second and answers No when the longer timer fires. Every way out goes
 * through Answer, which stores the result and closes, so Ask returns the last answer set, or
 * Cancel if none was.
 */
#include "ui/win32/InteractiveForm.h"

#include <string>

#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

namespace {

constexpr UINT_PTR kCountdownTimer = 1, kClosingTimer = 2;

Form::Options Layout(HWND centreOn) {
    Form::Options options;
    options.caption = L"Tryb interaktywny";
    options.clientWidth = 240;
    options.clientHeight = 96;
    options.centreOn = centreOn;
    return options;
}

std::string Seconds(int counter) {
    return "(" + std::to_string(counter) + "s)";
}

}  // namespace

TInteractiveForm::TInteractiveForm(HWND centreOn, int seconds)
    : Form(Layout(centreOn)), counter_(seconds) {
    AddLabel(L"Label1", "Czy przejść w tryb interaktywny?", 10, 12, 220, 20, SS_CENTER);
    countdown_ = AddLabel(L"lblCountdown", Seconds(counter_), 10, 34, 220, 18, SS_CENTER);
    AddButton(
        L"btnTak", "&Tak", 36, 60, 80, 26, [this] { Answer(MsgResult::Yes); }, true);
    AddButton(L"btnNie", "&Nie", 124, 60, 80, 26, [this] { Answer(MsgResult::No); });
}

MsgResult TInteractiveForm::Ask() {
    if (!Handle()) return MsgResult::No;
    ::SetTimer(Handle(), kCountdownTimer, 1000, nullptr);
    ::SetTimer(Handle(), kClosingTimer, static_cast<UINT>(counter_) * 1000, nullptr);
    ShowModal(nullptr);
    ::KillTimer(Handle(), kCountdownTimer);
    ::KillTimer(Handle(), kClosingTimer);
    return answer_;
}

void TInteractiveForm::Answer(MsgResult answer) {
    answer_ = answer;
    Close();
}

bool TInteractiveForm::OnMessage(UINT message, WPARAM w, LPARAM, LRESULT& result) {
    if (message != WM_TIMER) return false;
    if (w == kCountdownTimer) {
        // Stops at zero, so a tick that comes before the closing timer never shows a negative
        // count.
        if (counter_ > 0) --counter_;
        SetText(countdown_, Seconds(counter_));
    } else if (w == kClosingTimer) {
        Answer(MsgResult::No);
    }
    result = 0;
    return true;
}

}  // namespace vantorell::winui
