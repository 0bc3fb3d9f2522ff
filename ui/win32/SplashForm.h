// The splash window shown while the program starts and during the unattended run, as a Win32
// window with the colours, texts and layout of the Qt one.
#pragma once

#include <string>

#include "platform/win32/WinApi.h"

namespace vantorell::winui {

class TSplashForm {
public:
    static constexpr const wchar_t* kClassName = L"TSplashForm";

    // Creates the window hidden; a window that cannot be created (no display) leaves Handle()
    // null, and every method then does nothing.
    TSplashForm();
    TSplashForm(const TSplashForm&) = delete;
    TSplashForm& operator=(const TSplashForm&) = delete;
    ~TSplashForm();

    void Show();
    void Close();
    HWND Handle() const { return window_; }
    HWND Label1() const { return label1_; }
    HWND Label2() const { return label2_; }  // the status line of the unattended run
    HWND VersionLabel() const { return versionLabel_; }
    void SetVersionText(const std::string& text);
    // Label1 moves to the top, Label2 appears.
    void ShowStatusLine();

    // The panel's window procedure: colours of its labels.
    static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM w, LPARAM l);

private:
    HWND window_ = nullptr;
    HWND panel_ = nullptr;
    HWND label1_ = nullptr;
    HWND label2_ = nullptr;
    HWND versionLabel_ = nullptr;
    HFONT bigFont_ = nullptr;
};

// Sets a window's text from UTF-8.
void SetText(HWND window, const std::string& text);
// A window's text as UTF-8.
std::string GetText(HWND window);

}  // namespace vantorell::winui
