// The wizard's busy signs as a Win32 control drawn by the program itself: a magnifier searching
// over a computer (the comparison) and a sheet travelling between two folders (download and
// installation).
#pragma once

#include "platform/win32/WinApi.h"

namespace vantorell::winui {

class TBusyAnimation {
public:
    enum Kind { Search, Copy };
    static constexpr int kFrames = 24;

    // A hidden child of parent at x, y, w, h (96-dpi units).
    TBusyAnimation(Kind kind, HWND parent, int x, int y, int w, int h);
    TBusyAnimation(const TBusyAnimation&) = delete;
    TBusyAnimation& operator=(const TBusyAnimation&) = delete;

    // Shows and starts the animation, or stops and hides it.
    void Play(bool playing);
    bool Playing() const { return playing_; }
    int Frame() const { return frame_; }
    void SetFrame(int frame);
    HWND Handle() const { return window_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l);
    void Paint(HDC dc);

    Kind kind_;
    HWND window_ = nullptr;
    bool playing_ = false;
    int frame_ = 0;
};

}  // namespace vantorell::winui
