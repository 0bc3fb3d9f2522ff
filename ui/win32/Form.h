// A small Win32 form: a top-level window with the system's dialog font, its child controls placed
// in 96-dpi units (scaled to the screen's resolution), their clicks forwarded to handlers, and a
// modal loop. The program's windows are built on it; each shows and forwards only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/win32/WinApi.h"

namespace vantorell::winui {

// Pixels at the screen's resolution for a length laid out at 96 dpi.
int Scale(int length);

// The name of a control, as the form gives it ("btnDalej"); found again by the scripted clicks
// and the pictures.
void SetControlName(HWND control, const wchar_t* name);
std::wstring ControlName(HWND control);

class Form {
public:
    struct Options {
        const wchar_t* caption = L"";
        int clientWidth = 0;      // at 96 dpi
        int clientHeight = 0;     // at 96 dpi
        HWND centreOn = nullptr;  // centred on this window, on the screen when null
        bool toolWindow = true;   // a small caption without an icon
        bool sizeable = false;
        COLORREF background = CLR_INVALID;  // the system's face colour when CLR_INVALID
    };

    explicit Form(const Options& options);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form();

    HWND Handle() const { return window_; }

    // Controls, at 96-dpi positions in the client area. onClick runs on the control's click
    // (a button, a check box, a radio button) or on a change of an edit's text.
    HWND AddButton(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                   std::function<void()> onClick, bool isDefault = false);
    HWND AddCheckBox(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                     std::function<void()> onClick = {});
    // firstOfGroup starts a group of radio buttons, which move together with the arrow keys.
    HWND AddRadio(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                  bool firstOfGroup);
    HWND AddLabel(const wchar_t* name, const std::string& text, int x, int y, int w, int h,
                  DWORD align = SS_LEFT);
    HWND AddEdit(const wchar_t* name, int x, int y, int w, int h, bool password = false,
                 std::function<void()> onChange = {});
    HWND AddGroup(const std::string& text, int x, int y, int w, int h);
    // Any other control class (a list view, a progress bar, ...).
    HWND AddControl(const wchar_t* name, const wchar_t* className, DWORD style, DWORD exStyle,
                    int x, int y, int w, int h);

    // Shows the window and runs its own message loop until Close (the owner is disabled
    // meanwhile). A quit request ends the loop and is passed on.
    void ShowModal(HWND owner = nullptr);
    // Shows the window without waiting (the main window, the pictures).
    void Show();
    void Close();
    bool Closed() const { return closed_; }

    // Radio buttons and check boxes.
    static bool Checked(HWND control);
    static void SetChecked(HWND control, bool checked);

protected:
    // The close box (and Escape, unless OnEscape says otherwise): Close() unless overridden.
    virtual void OnCloseBox() { Close(); }
    virtual void OnEscape() { OnCloseBox(); }
    // Messages of the form's own (true when handled, with result); the rest goes the usual way.
    virtual bool OnMessage(UINT message, WPARAM w, LPARAM l, LRESULT& result) {
        (void)message, (void)w, (void)l, (void)result;
        return false;
    }
    HFONT Font() const { return font_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Dispatch(UINT message, WPARAM w, LPARAM l);
    HWND Make(const wchar_t* name, const wchar_t* className, const std::string& text, DWORD style,
              DWORD exStyle, int x, int y, int w, int h);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HBRUSH background_ = nullptr;
    int nextId_ = 1000;
    int defaultId_ = 0;
    std::map<int, std::function<void()>> handlers_;
    bool closed_ = false;
    bool modal_ = false;
};

}  // namespace vantorell::winui
