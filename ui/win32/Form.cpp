/*
 * Creates top-level windows of one registered class, places child controls in 96-dpi units scaled
 * by Scale, and routes their messages through Proc to Dispatch. Dispatch lets a subclass's
 * OnMessage look first, then runs the handlers it keeps by control id. The constructor stores the
 * Form pointer in the window's user data, and the destructor clears it, so Proc falls back to
 * DefWindowProcW when no form is attached. ShowModal runs a nested message loop that ends once
 * Close sets closed_.
 */
#include "ui/win32/Form.h"

#include <algorithm>
#include <vector>

#include "platform/win32/WideText.h"
#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

using platform::win32::Wide;

namespace {

constexpr wchar_t kFormClass[] = L"VantorellForm";
// The window property under which SetControlName keeps the pointer to a control's name.
constexpr wchar_t kNameProperty[] = L"VantorellControlName";

// The flag turns true only on success, so a failed registration is tried again by the next Form.
// Each form replaces the class procedure with Proc once its window exists.
void RegisterFormClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = ::DefWindowProcW;
    form.hInstance = ::GetModuleHandleW(nullptr);
    form.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // COLOR_BTNFACE + 1 is the system-colour brush convention; options.background overrides it
    // through WM_ERASEBKGND.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = kFormClass;
    registered = ::RegisterClassExW(&form) != 0;
}

// The system's font for dialogs and messages, at the screen's resolution.
HFONT MessageFont() {
    // The result is null when the query fails, and controls then keep their own default font.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    return nullptr;
}

}  // namespace

int Scale(int length) {
    // The screen's vertical resolution is read once per process, with 96 used when there is no
    // screen DC or no usable value.
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        const int value = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ::ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    // At 144 dpi, Scale(270) is 270 * 144 / 96 = 405; at 96 dpi every length stays as given.
    return ::MulDiv(length, dpi, 96);
}

void SetControlName(HWND control, const wchar_t* name) {
    // The names are the program's literals: they live as long as the program.
    if (control && name) ::SetPropW(control, kNameProperty, const_cast<wchar_t*>(name));
}

// The result is empty for controls made with a null name, such as group boxes.
std::wstring ControlName(HWND control) {
    const auto* name = static_cast<const wchar_t*>(::GetPropW(control, kNameProperty));
    return name ? std::wstring(name) : std::wstring();
}

Form::Form(const Options& options) {
    RegisterFormClass();
    font_ = MessageFont();
    // The form owns the brush. Without one, WM_ERASEBKGND and the control-colour messages take the
    // default path.
    if (options.background != CLR_INVALID) background_ = ::CreateSolidBrush(options.background);
    // Not WS_CLIPCHILDREN: a group box is transparent, and the form paints what lies below it.
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    if (options.sizeable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    // WS_EX_APPWINDOW gives the form its own taskbar button; a tool window gets a small caption
    // instead.
    const DWORD exStyle = options.toolWindow ? WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT
                                             : WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
    // The client size is scaled first, and AdjustWindowRectEx then grows it to the outer size that
    // the caption and borders need.
    RECT rect{0, 0, Scale(options.clientWidth), Scale(options.clientHeight)};
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (options.centreOn && ::IsWindowVisible(options.centreOn))
        ::GetWindowRect(options.centreOn, &area);
    // A 400-pixel form on a 1920-pixel screen gets x = (1920 - 400) / 2 = 760. A form wider than a
    // small owner window would get a negative x, which is clamped to 0.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    x = std::max(0, x);
    y = std::max(0, y);
    window_ = ::CreateWindowExW(exStyle, kFormClass, options.caption, style, x, y, width, height,
                                nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // If creation fails, window_ stays null and Make, Show and ShowModal do nothing. The user data
    // is set before Proc is installed, so Proc's first call already finds the form.
    if (!window_) return;
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Form::Proc));
}

// The user data is cleared first, so messages sent during DestroyWindow go to DefWindowProcW and
// not to a form whose derived parts are already destroyed.
Form::~Form() {
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (font_) ::DeleteObject(font_);
    if (background_) ::DeleteObject(background_);
}

HWND Form::Make(const wchar_t* name, const wchar_t* className, const std::string& text, DWORD style,
                DWORD exStyle, int x, int y, int w, int h) {
    if (!window_) return nullptr;
    // Ids count up from 1000, one per control, so handlers_ keys never clash and no control
    // carries IDOK or IDCANCEL.
    const int id = nextId_++;
    HWND control = ::CreateWindowExW(exStyle, className, Wide(text).c_str(),
                                     WS_CHILD | WS_VISIBLE | style, Scale(x), Scale(y), Scale(w),
                                     Scale(h), window_, reinterpret_cast<HMENU>(INT_PTR{id}),
                                     ::GetModuleHandleW(nullptr), nullptr);
    if (control && font_) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    SetControlName(control, name);
    return control;
}

HWND Form::AddButton(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                     std::function<void()> onClick, bool isDefault) {
    HWND button = Make(name, L"BUTTON", text,
                       WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, x, y, w, h);
    if (!button) return nullptr;
    const int id = ::GetDlgCtrlID(button);
    handlers_[id] = std::move(onClick);
    // If more than one default button is added, the last one wins.
    if (isDefault) defaultId_ = id;
    return button;
}

HWND Form::AddCheckBox(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                       std::function<void()> onClick) {
    HWND box = Make(name, L"BUTTON", text, WS_TABSTOP | BS_AUTOCHECKBOX, 0, x, y, w, h);
    // A check box without a handler gets no entry, and its clicks fall through to DefWindowProcW.
    if (box && onClick) handlers_[::GetDlgCtrlID(box)] = std::move(onClick);
    return box;
}

HWND Form::AddRadio(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                    bool firstOfGroup) {
    // BS_AUTORADIOBUTTON unchecks the other buttons of its group on a click. Only the group's
    // first button carries WS_TABSTOP, so Tab stops once per group.
    return Make(name, L"BUTTON", text,
                BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0), 0, x, y, w, h);
}

HWND Form::AddLabel(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                    DWORD align) {
    return Make(name, L"STATIC", text, align, 0, x, y, w, h);
}

HWND Form::AddEdit(const wchar_t* name, int x, int y, int w, int h, bool password,
                   std::function<void()> onChange) {
    HWND edit = Make(name, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0),
                     WS_EX_CLIENTEDGE, x, y, w, h);
    if (edit && password) ::SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
    if (edit && onChange) handlers_[::GetDlgCtrlID(edit)] = std::move(onChange);
    return edit;
}

HWND Form::AddGroup(const std::string& text, int x, int y, int w, int h) {
    return Make(nullptr, L"BUTTON", text, BS_GROUPBOX, 0, x, y, w, h);
}

HWND Form::AddControl(const wchar_t* name, const wchar_t* className, DWORD style, DWORD exStyle,
                      int x, int y, int w, int h) {
    return Make(name, className, "", style, exStyle, x, y, w, h);
}

bool Form::Checked(HWND control) {
    // An indeterminate state counts as unchecked.
    return ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Form::SetChecked(HWND control, bool checked) {
    ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Form::Show() {
    if (!window_) return;
    // Resetting closed_ lets a closed form be shown again and its next modal loop run.
    closed_ = false;
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
}

void Form::ShowModal(HWND owner) {
    if (!window_) return;
    // Modal to the whole program, as the system's boxes are: every other window of the thread
    // waits until this one closes.
    std::vector<HWND> disabled;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND other, LPARAM list) {
            if (::IsWindowVisible(other) && ::IsWindowEnabled(other))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(other);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    // The form may already be visible and in the list; removing it keeps it enabled.
    std::erase(disabled, window_);
    for (HWND other : disabled) ::EnableWindow(other, FALSE);
    if (owner && ::IsWindowVisible(owner))
        ::SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    Show();
    ::SetForegroundWindow(window_);
    modal_ = true;
    MSG message{};
    // closed_ is checked after each dispatched message, so a Close from inside a handler ends the
    // loop once that handler returns.
    while (!closed_) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT. The quit is posted again with the same exit code, so
        // the outer loop ends too; -1 signals an error and also ends the loop.
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0) break;
        // This gives Tab, the arrow keys, Enter and Escape their dialog behaviour.
        if (::IsDialogMessageW(window_, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    modal_ = false;
    // Windows are re-enabled before the form hides, so activation can return to one of this
    // program's windows; IsWindow skips any destroyed in the meantime.
    for (HWND other : disabled)
        if (::IsWindow(other)) ::EnableWindow(other, TRUE);
    ::ShowWindow(window_, SW_HIDE);
    if (owner && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
}

void Form::Close() {
    closed_ = true;
    // During a modal loop, the loop hides the window itself after re-enabling the others.
    if (window_ && !modal_) ::ShowWindow(window_, SW_HIDE);
}

LRESULT CALLBACK Form::Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return ::DefWindowProcW(window, message, w, l);
    return form->Dispatch(message, w, l);
}

LRESULT Form::Dispatch(UINT message, WPARAM w, LPARAM l) {
    LRESULT result = 0;
    if (OnMessage(message, w, l, result)) return result;
    switch (message) {
        case WM_CLOSE:
            // Without this, DefWindowProcW would destroy the window that the Form owns.
            OnCloseBox();
            return 0;
        case DM_GETDEFID:
            // IsDialogMessageW asks this to learn which button Enter presses; 0 means there is
            // none.
            return defaultId_ ? MAKELRESULT(defaultId_, DC_HASDEFID) : 0;
        case WM_COMMAND: {
            const int id = LOWORD(w);
            const int code = HIWORD(w);
            // Because control ids start at 1000, an IDCANCEL with no control handle is the dialog
            // manager's Escape.
            if (id == IDCANCEL && l == 0) {
                OnEscape();
                return 0;
            }
            const auto handler = handlers_.find(id);
            if (handler == handlers_.end() || !handler->second) break;
            HWND control = reinterpret_cast<HWND>(l);
            wchar_t className[16] = {};
            if (control) ::GetClassNameW(control, className, 16);
            // Edits run their handler on EN_CHANGE and buttons on BN_CLICKED; a command with no
            // control handle runs it whatever its code. Other notifications, such as focus
            // changes, are ignored.
            const bool edit = _wcsicmp(className, L"EDIT") == 0;
            if ((edit && code == EN_CHANGE) || (!edit && code == BN_CLICKED) || !control) {
                // The handler may close and destroy the form: it runs on a copy.
                auto run = handler->second;
                run();
            }
            return 0;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // Text is drawn transparent, and the returned brush fills the control, so labels and
            // check boxes take the form's colour.
            if (background_) {
                ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
                return reinterpret_cast<LRESULT>(background_);
            }
            break;
        case WM_ERASEBKGND:
            if (background_) {
                RECT rect{};
                ::GetClientRect(window_, &rect);
                ::FillRect(reinterpret_cast<HDC>(w), &rect, background_);
                // Returning 1 reports the background as erased.
                return 1;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, w, l);
}

}  // namespace vantorell::winui
