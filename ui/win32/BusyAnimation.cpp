/*
 * A Win32 child window that plays a looping busy sign of one of two kinds: a magnifier circling
 * over a computer (Search), or a sheet flying from one folder to another. The class is registered
 * with DefWindowProcW. The constructor then stores this in GWLP_USERDATA and swaps in Proc, which
 * handles timer ticks, painting and hit testing. Play shows or hides the window and starts or
 * stops a 70 ms timer. Each tick advances frame_ modulo kFrames and invalidates the window. Paint
 * draws off screen through Canvas, which maps an 80 x 60 layout into the client area.
 */
#include "ui/win32/BusyAnimation.h"

#include <algorithm>
#include <cmath>

#include "ui/win32/Form.h"

namespace vantorell::winui {

namespace {

constexpr wchar_t kClass[] = L"TBusyAnimation";
constexpr UINT_PTR kTimer = 1;
constexpr double kPi = 3.14159265358979323846;
constexpr COLORREF kSkyBlue = RGB(0xA6, 0xCA, 0xF0);

// Drawing on an 80 x 60 canvas, scaled into the control.
struct Canvas {
    HDC dc;
    double scale, left, top;
    // Example: in a 160 x 90 client, scale = min(2, 1.5) = 1.5, left = (160 - 120) / 2 = 20 and
    // top = 0, so X(40) = 20 + 60 = 80.
    int X(double x) const { return static_cast<int>(std::lround(left + x * scale)); }
    int Y(double y) const { return static_cast<int>(std::lround(top + y * scale)); }
    int L(double length) const {
        // Pen widths never drop below one pixel: width 1 at scale 0.4 rounds to 0 and is raised to
        // 1.
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    }

    void Rect(double x, double y, double w, double h, COLORREF fill, COLORREF line) const {
        HBRUSH brush = ::CreateSolidBrush(fill);
        HPEN pen = ::CreatePen(PS_SOLID, 1, line);
        // The previous objects are selected back before deleting, because a GDI object still
        // selected into a DC must not be deleted.
        HGDIOBJ oldBrush = ::SelectObject(dc, brush), oldPen = ::SelectObject(dc, pen);
        ::Rectangle(dc, X(x), Y(y), X(x + w), Y(y + h));
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(brush);
        ::DeleteObject(pen);
    }
    void Line(double x1, double y1, double x2, double y2, double width, COLORREF colour) const {
        HPEN pen = ::CreatePen(PS_SOLID, L(width), colour);
        HGDIOBJ old = ::SelectObject(dc, pen);
        ::MoveToEx(dc, X(x1), Y(y1), nullptr);
        ::LineTo(dc, X(x2), Y(y2));
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
    }
    void Circle(double cx, double cy, double r, COLORREF fill, COLORREF line, double width) const {
        HBRUSH brush = ::CreateSolidBrush(fill);
        HPEN pen = ::CreatePen(PS_SOLID, L(width), line);
        HGDIOBJ oldBrush = ::SelectObject(dc, brush), oldPen = ::SelectObject(dc, pen);
        ::Ellipse(dc, X(cx - r), Y(cy - r), X(cx + r), Y(cy + r));
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(brush);
        ::DeleteObject(pen);
    }
};

void RegisterClass() {
    // registered takes the result of RegisterClassExW, so a failed registration is tried again on
    // the next construction.
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = ::DefWindowProcW;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    cls.lpszClassName = kClass;
    registered = ::RegisterClassExW(&cls) != 0;
}

void Folder(const Canvas& c, double x, double y, bool open) {
    c.Rect(x, y, 8, 4, RGB(230, 180, 60), RGB(150, 110, 30));
    c.Rect(x, y + 3, 24, 17, open ? RGB(250, 210, 90) : RGB(240, 195, 70), RGB(150, 110, 30));
}

}  // namespace

TBusyAnimation::TBusyAnimation(Kind kind, HWND parent, int x, int y, int w, int h) : kind_(kind) {
    RegisterClass();
    // WS_VISIBLE is absent, so the window stays hidden until Play(true). Until the procedure is
    // swapped, messages go to DefWindowProcW.
    window_ =
        ::CreateWindowExW(WS_EX_TRANSPARENT, kClass, kind == Search ? L"Animation" : L"Animation1",
                          WS_CHILD, Scale(x), Scale(y), Scale(w), Scale(h), parent, nullptr,
                          ::GetModuleHandleW(nullptr), nullptr);
    // A null window_ makes Play and SetFrame only store their values, and nothing is drawn.
    if (!window_) return;
    SetControlName(window_, kind == Search ? L"Animation" : L"Animation1");
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TBusyAnimation::Proc));
}

void TBusyAnimation::Play(bool playing) {
    // playing_ is kept even when no window exists.
    playing_ = playing;
    if (!window_) return;
    ::ShowWindow(window_, playing ? SW_SHOWNA : SW_HIDE);
    // Frames advance only while the sign can be seen.
    if (playing) {
        ::SetTimer(window_, kTimer, 70, nullptr);
    } else {
        ::KillTimer(window_, kTimer);
    }
}

void TBusyAnimation::SetFrame(int frame) {
    frame_ = frame;
    if (window_) ::InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK TBusyAnimation::Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<TBusyAnimation*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before GWLP_USERDATA is set, such as those sent during creation, get
    // the default handling.
    if (!self) return ::DefWindowProcW(window, message, w, l);
    switch (message) {
        case WM_TIMER:
            // The modulo wraps the last frame back to frame 0, so the sign loops.
            if (w == kTimer) self->SetFrame((self->frame_ + 1) % kFrames);
            return 0;
        case WM_NCHITTEST:
            return HTTRANSPARENT;  // clicks reach the page below (it drags the window)
        case WM_ERASEBKGND:
            // Reporting the background as erased skips the erase. Paint fills every pixel itself,
            // so nothing flashes between frames.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(window, &paint);
            self->Paint(dc);
            ::EndPaint(window, &paint);
            return 0;
        }
        default:
            return ::DefWindowProcW(window, message, w, l);
    }
}

void TBusyAnimation::Paint(HDC target) {
    RECT client{};
    ::GetClientRect(window_, &client);
    // Drawn off the screen first, so the sign does not flicker.
    HDC dc = ::CreateCompatibleDC(target);
    // The bitmap is made compatible with target, not with dc: a fresh memory DC holds only a 1 x 1
    // monochrome bitmap.
    HBITMAP bitmap = ::CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
    HBRUSH sky = ::CreateSolidBrush(kSkyBlue);
    ::FillRect(dc, &client, sky);
    ::DeleteObject(sky);
    const double scale = std::min(client.right / 80.0, client.bottom / 60.0);
    // The canvas is centred in the client area, with margins on whichever side has room to spare.
    const Canvas c{dc, scale, (client.right - 80 * scale) / 2, (client.bottom - 60 * scale) / 2};
    if (kind_ == Search) {
        // The computer, its screen with lines of text, and the magnifier circling over it.
        c.Rect(18, 8, 44, 32, RGB(200, 200, 200), RGB(60, 60, 60));
        c.Rect(22, 12, 36, 24, RGB(20, 60, 140), RGB(20, 60, 140));
        c.Rect(34, 40, 12, 5, RGB(170, 170, 170), RGB(60, 60, 60));
        c.Rect(24, 45, 32, 5, RGB(170, 170, 170), RGB(60, 60, 60));
        for (int i = 0; i < 4; ++i)
            c.Line(26, 16 + i * 5, 50 - (i % 2) * 8, 16 + i * 5, 1.5, RGB(140, 190, 250));
        // The angle makes one full turn per kFrames frames. The circle's centre runs on an ellipse
        // with radii 13 and 8 around (40, 24), the centre of the screen rectangle 22..58 x 12..36.
        const double a = 2 * kPi * frame_ / kFrames;
        const double x = 40 + 13 * std::cos(a), y = 24 + 8 * std::sin(a);
        // The handle is drawn before the lens, so the lens covers the handle's inner end.
        c.Line(x + 6, y + 6, x + 14, y + 14, 4, RGB(90, 60, 30));
        c.Circle(x, y, 8, RGB(220, 240, 255), RGB(40, 40, 40), 2);
    } else {
        // The sheet flies from the open folder to the other along an arc.
        Folder(c, 2, 22, true);
        Folder(c, 54, 22, false);
        // t runs from 0 at frame 0 to 1 at the last frame, so the flight ends exactly at the
        // second folder.
        const double t = static_cast<double>(frame_) / (kFrames - 1);
        // At t = 0 the sheet sits at (14, 28) inside the open folder (x 2..26). At t = 0.5 it
        // peaks at y = 6. At t = 1 it reaches (66, 28) inside the other folder (x 54..78).
        const double x = 14 + 52 * t, y = 28 - 22 * std::sin(kPi * t);
        c.Rect(x - 6, y - 8, 12, 16, RGB(255, 255, 255), RGB(80, 80, 80));
        for (int i = 0; i < 4; ++i)
            c.Line(x - 4, y - 5 + i * 3.5, x + 4, y - 5 + i * 3.5, 1, RGB(120, 140, 200));
    }
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

}  // namespace vantorell::winui
