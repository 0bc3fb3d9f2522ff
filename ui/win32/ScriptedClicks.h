// Clicks by button text for the end-to-end tests: the environment variable VANTORELL_TEST_CLICKS
// holds steps separated by "|", done one after the other as soon as each can be done:
//   "&Dalej"        click the visible, enabled button (or check box) with that text
//   "#6"            press the button with that id in a visible system box (6: Yes, 1: OK)
//   "edtUser=PC\j"  set the text of the visible control of that name
// A thread timer does the steps, so they happen in any message loop (a box, a dialog, a step).
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/win32/WinApi.h"

namespace vantorell::winui {

class ScriptedClicks {
public:
    explicit ScriptedClicks(const std::string& script);
    ~ScriptedClicks();
    ScriptedClicks(const ScriptedClicks&) = delete;
    ScriptedClicks& operator=(const ScriptedClicks&) = delete;

    // From VANTORELL_TEST_CLICKS; nullptr when it is not set.
    static std::unique_ptr<ScriptedClicks> FromEnvironment();
    bool Done() const { return steps_.empty(); }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    bool TryFront();

    std::deque<std::string> steps_;
    UINT_PTR timer_ = 0;
};

}  // namespace vantorell::winui
