// The start-up question "Tryb interaktywny" as a window of its own: "Czy przejść w tryb
// interaktywny?", a countdown from 30 seconds, "&Tak" and "&Nie"; No when the time runs out.
#pragma once

#include "base/View.h"
#include "ui/win32/Form.h"

namespace vantorell::winui {

class TInteractiveForm : public Form {
public:
    TInteractiveForm(HWND centreOn, int seconds);

    // Shows the window modally: Yes, No (also when the time runs out) or Cancel (closed).
    MsgResult Ask();

protected:
    void OnCloseBox() override { Answer(MsgResult::Cancel); }
    bool OnMessage(UINT message, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    void Answer(MsgResult answer);

    HWND countdown_;
    int counter_;
    MsgResult answer_ = MsgResult::Cancel;
};

}  // namespace vantorell::winui
