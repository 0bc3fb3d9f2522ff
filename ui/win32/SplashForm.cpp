/*
 * Draws the start-up splash without the Form class. Two window classes are registered once: a navy
 * borderless popup and a white child panel whose procedure colours the labels. The constructor
 * picks the largest bold italic size from 14 down to 9 points at which the title fits 390 pixels.
 * ShowStatusLine moves the title up and shows the second label. Close destroys the popup and
 * clears every handle, so later SetText calls on the labels do nothing. The file also holds
 * SetText and GetText, the UTF-8 text helpers the other forms use.
 */
#include "ui/win32/SplashForm.h"

#include "platform/win32/WideText.h"

namespace vantorell::winui {

using platform::win32::Utf8;
using platform::win32::Wide;

namespace {

constexpr wchar_t kPanelClass[] = L"TSplashPanel";
constexpr int kWidth = 420, kHeight = 160;
constexpr COLORREF kNavy = RGB(0, 0, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// Brushes of the window classes, made once for the whole program.
HBRUSH NavyBrush() {
    static HBRUSH brush = ::CreateSolidBrush(kNavy);
    return brush;
}

HBRUSH WhiteBrush() {
    static HBRUSH brush = ::CreateSolidBrush(kWhite);
    return brush;
}

// The window classes of this module, registered once.
void RegisterClasses(HINSTANCE instance) {
    // registered becomes true only when both classes were registered.
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW splash{};
    splash.cbSize = sizeof splash;
    // The popup needs no handling of its own, so DefWindowProcW serves; only the panel needs
    // PanelProc, for the label colours.
    splash.lpfnWndProc = ::DefWindowProcW;
    splash.hInstance = instance;
    splash.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514));  // IDC_WAIT, the hour-glass
    splash.hbrBackground = NavyBrush();
    splash.lpszClassName = TSplashForm::kClassName;
    WNDCLASSEXW panel = splash;
    panel.lpfnWndProc = &TSplashForm::PanelProc;
    panel.hbrBackground = WhiteBrush();
    panel.lpszClassName = kPanelClass;
    registered = ::RegisterClassExW(&splash) != 0;
    registered = ::RegisterClassExW(&panel) != 0 && registered;
}

HWND MakeLabel(HWND parent, const wchar_t* text, DWORD align, int x, int y, int w, int h) {
    // SS_NOPREFIX: a status text with "&" shows it as it is.
    return ::CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | align, x, y,
                             w, h, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

void SetText(HWND window, const std::string& text) {
    if (window) ::SetWindowTextW(window, Wide(text).c_str());
}

std::string GetText(HWND window) {
    if (!window) return {};
    // The buffer is one longer than the reported length to hold the terminating null; a zero or
    // negative result gives an empty string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return Utf8(std::wstring(text.data(), static_cast<std::size_t>(length > 0 ? length : 0)));
}

TSplashForm::TSplashForm() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    RegisterClasses(instance);
    // Borderless, centred on the screen, not on the task bar.
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    window_ =
        ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kClassName, L"Vantorell", WS_POPUP, x,
                          y, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
    if (!window_) return;

    // The panel keeps its own white background and colours its labels.
    panel_ = ::CreateWindowExW(0, kPanelClass, L"Panel1", WS_CHILD | WS_VISIBLE, 10, 10, 400, 140,
                               window_, nullptr, instance, nullptr);
    ::SetWindowLongPtrW(panel_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    label1_ = MakeLabel(panel_, L"Trwa aktualizacja oprogramowania...", SS_CENTER, 0, 45, 400, 40);
    label2_ = MakeLabel(panel_, L"", SS_CENTER, 5, 60, 390, 40);
    ::ShowWindow(label2_, SW_HIDE);
    versionLabel_ = MakeLabel(panel_, L"Vantorell", SS_RIGHT, 200, 110, 195, 25);

    // Label1: large (14 points), bold italic, red (see PanelProc); smaller only where the
    // system's substitute for the face would not fit the title on one line.
    HDC screen = ::GetDC(nullptr);
    // Each try replaces the previous font. The loop stops at the first size whose title is at most
    // 390 pixels wide, and keeps the 9-point font even if it is wider. At 96 dpi, 14 points
    // becomes MulDiv(14, 96, 72) = 19 pixels.
    for (int points = 14; points >= 9; --points) {
        if (bigFont_) ::DeleteObject(bigFont_);
        bigFont_ = ::CreateFontW(-::MulDiv(points, ::GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0,
                                 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_SWISS, L"Tahoma");
        HGDIOBJ old = ::SelectObject(screen, bigFont_);
        SIZE size{};
        const std::wstring title = L"Trwa aktualizacja oprogramowania...";
        ::GetTextExtentPoint32W(screen, title.c_str(), static_cast<int>(title.size()), &size);
        ::SelectObject(screen, old);
        if (size.cx <= 390) break;
    }
    ::ReleaseDC(nullptr, screen);
    ::SendMessageW(label1_, WM_SETFONT, reinterpret_cast<WPARAM>(bigFont_), FALSE);
    auto normal = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
    ::SendMessageW(label2_, WM_SETFONT, normal, FALSE);
    ::SendMessageW(versionLabel_, WM_SETFONT, normal, FALSE);
}

TSplashForm::~TSplashForm() {
    Close();
    if (bigFont_) ::DeleteObject(bigFont_);
}

LRESULT CALLBACK TSplashForm::PanelProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The form pointer is set right after the panel is created; messages that come earlier find
    // null and get default handling.
    auto* form = reinterpret_cast<TSplashForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_CTLCOLORSTATIC && form) {
        auto dc = reinterpret_cast<HDC>(w);
        ::SetTextColor(dc, reinterpret_cast<HWND>(l) == form->label1_ ? kRed : RGB(0, 0, 0));
        ::SetBkColor(dc, kWhite);
        // The title is red and the other labels black, all on white; the returned brush fills each
        // label's background.
        return reinterpret_cast<LRESULT>(WhiteBrush());
    }
    return ::DefWindowProcW(window, message, w, l);
}

void TSplashForm::Show() {
    if (!window_) return;
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    ::UpdateWindow(window_);
}

// Destroying the popup also destroys the panel and labels, so only window_ is destroyed, while all
// the handles are cleared.
void TSplashForm::Close() {
    if (window_) ::DestroyWindow(window_);
    window_ = panel_ = label1_ = label2_ = versionLabel_ = nullptr;
}

void TSplashForm::SetVersionText(const std::string& text) {
    SetText(versionLabel_, text);
}

// The title's position is read in screen coordinates and mapped into the panel, so only its top
// changes, to 5, clearing the space where label2 (at y 60) appears.
void TSplashForm::ShowStatusLine() {
    if (!window_) return;
    RECT rect{};
    ::GetWindowRect(label1_, &rect);
    ::MapWindowPoints(nullptr, panel_, reinterpret_cast<POINT*>(&rect), 2);
    ::SetWindowPos(label1_, nullptr, rect.left, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(label2_, SW_SHOWNA);
    ::InvalidateRect(panel_, nullptr, TRUE);
}

}  // namespace vantorell::winui
