// Draws the Windows program's windows with sample data and writes each as a PNG picture (run
// under Wine on a virtual X display by scripts/screenshots):
//   vantorell-win-screens.exe OUTPUT_FOLDER [NAME...]
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"
#include "platform/win32/WideText.h"
#include "report/StatusTexts.h"
#include "run/RunContext.h"
#include "tools/screenshots/Samples.h"
#include "ui/win32/ConfigForm.h"
#include "ui/win32/InstallDirForms.h"
#include "ui/win32/InteractiveForm.h"
#include "ui/win32/MainForm.h"
#include "ui/win32/SplashForm.h"
#include "ui/win32/TaskForm.h"
#include "ui/win32/Win32View.h"
// after <windows.h>
#include <commctrl.h>

using namespace vantorell;
using namespace vantorell::winui;

namespace {

// The output folder exactly as given; Save joins file names to it with a backslash.
std::wstring g_out;

// Lets the windows paint.
void Pump(int milliseconds) {
    // The loop drains all queued messages, sleeps 10 ms and repeats until the tick count passes
    // end, so windows get their paint messages during the wait.
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(milliseconds);
    while (::GetTickCount() < end) {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
}

// Appends one PNG chunk: the data length as 4 big-endian bytes, the 4-letter type, the data, then
// a CRC-32 over type and data. For IEND with no data this comes to 12 bytes: length 0, "IEND" and
// the CRC of those four letters.
void Chunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The window's screen area as it is on the display, written as a PNG.
bool Save(HWND window, const std::string& name) {
    // A null handle, for example when no dialog is in the foreground, counts as a failure.
    if (!window) {
        std::fprintf(stderr, "%s: no window\n", name.c_str());
        return false;
    }
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The picture is copied from the screen rather than from the window, so the window is made
    // topmost and repainted first; anything still over it would appear in the picture.
    Pump(400);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so rows sit in memory in the same top-first order
    // that PNG uses.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits each pixel takes 4 bytes in the order blue, green, red, unused, so a row is
    // exactly width * 4 bytes with no padding.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, old);
    std::string raw;
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        // Every PNG row starts with a filter-type byte; 0 stores the row as it is. A 400x300
        // window thus gives 300 * (1 + 400 * 3) = 360300 raw bytes.
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
            // The bytes are reordered from the DIB's blue-green-red to the red-green-blue that PNG
            // expects, and the fourth byte is dropped.
            raw += static_cast<char>(p[2]);
            raw += static_cast<char>(p[1]);
            raw += static_cast<char>(p[0]);
        }
    }
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    // compressBound gives the worst-case size; compress2 writes a zlib stream at level 9, which is
    // what IDAT holds, and sets size to the real length that resize then keeps.
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    std::string header;
    // Width and then height, each as 4 big-endian bytes, open the IHDR data.
    for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>((v >> shift) & 0xFF);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    // The fixed 8-byte PNG signature that every file must begin with.
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    // Files get a "win-" prefix, so they are named differently from the Qt tool's pictures of the
    // same windows.
    const std::wstring file = g_out + L"\\win-" + platform::win32::Wide(name) + L".png";
    FILE* out = ::_wfopen(file.c_str(), L"wb");
    // If the file cannot be opened, the function returns false at once and the window stays shown.
    if (!out) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size();
    std::fclose(out);
    ::ShowWindow(window, SW_HIDE);
    std::printf("win-%s.png\n", name.c_str());
    return written;
}

// A system box or picker: pictured from a timer while its own loop runs, then closed.
thread_local std::function<void()> pending;
// The timer is killed first so that the action runs only once. pending is copied and cleared
// before the call, so anything that fires again finds nothing to do.
void CALLBACK RunPending(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    if (pending) {
        auto action = pending;
        pending = nullptr;
        action();
    }
}

// Returns the foreground window only if its class name, read into at most 32 characters, equals
// className exactly; otherwise it returns null.
HWND ForegroundOf(const wchar_t* className) {
    HWND window = ::GetForegroundWindow();
    wchar_t found[32] = {};
    if (window) ::GetClassNameW(window, found, 32);
    return window && std::wstring(found) == className ? window : nullptr;
}

// The show call blocks in the box's own modal loop, so the picture is taken from a timer that
// fires inside that loop 1200 ms later, before show returns.
bool Modal(const std::string& name, const std::function<void()> show) {
    bool saved = false;
    // saved is captured by reference; the lambda runs inside show(), before Modal returns and
    // reads it. "#32770" is the Windows dialog class, which both the message box and the picker
    // use.
    pending = [&] {
        HWND box = ForegroundOf(L"#32770");
        saved = Save(box, name);
        // Both Cancel and No are posted, so the box is asked to close whether its answers are
        // Cancel or Yes/No.
        if (box) ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        if (box) ::PostMessageW(box, WM_COMMAND, IDNO, 0);
    };
    ::SetTimer(nullptr, 0, 1200, &RunPending);
    show();
    return saved;
}

// The shared wizard state is set before Show, so the window appears with its page and texts
// already in place.
void Sample(TMainForm& form, int page) {
    form.SetVersion("1.90");
    form.SetWelcome(WelcomeLines());
    form.SetInfoCaption("    ");
    form.ShowPage(page);
    form.HideTitleBar();
    form.Show();
}

RunContext DialogSample() {
    return screens::DialogSample("C:\\Lumidor\\", "C:\\Kadry\\");
}

// Shots run in this order; each key is the name used for filtering and for the file name
// "win-NAME.png".
const std::vector<std::pair<const char*, std::function<bool()>>> kShots = {
    {"splash",
     [] {
         TSplashForm splash;
         splash.SetVersionText("Vantorell ver. 1.90");
         splash.Show();
         splash.ShowStatusLine();
         SetText(splash.Label2(), "Pobieranie pliku Biblioteki\\dane.dll");
         return Save(splash.Handle(), "splash");
     }},
    {"prompt",
     [] {
         TInteractiveForm prompt(nullptr, 30);
         prompt.Show();
         return Save(prompt.Handle(), "prompt");
     }},
    {"wizard-page1",
     [] {
         TMainForm form;
         Sample(form, 1);
         return Save(form.Handle(), "wizard-page1");
     }},
    {"wizard-page2-searching",
     [] {
         TMainForm form;
         Sample(form, 2);
         form.PlaySearchSign(true);
         SetText(form.lblMainBlack(), "Pobieranie informacji o nowej wersji...");
         return Save(form.Handle(), "wizard-page2-searching");
     }},
    {"wizard-page2",
     [] {
         TMainForm form;
         Sample(form, 2);
         form.ShowResults(true);
         form.AddResult("Lumidor", "2.0", "3 (1524 kb)");
         form.AddResult("Kadry i Płace", "3.1", "2 (1 kb)");
         return Save(form.Handle(), "wizard-page2");
     }},
    {"wizard-page4",
     [] {
         TMainForm form;
         Sample(form, 4);
         form.PlayCopySign(true);
         form.EnableButtons(false);
         SetText(form.lblMainBlack(), "Trwa pobieranie składników...");
         ::SendMessageW(form.Gauge(), PBM_SETRANGE32, 0, 1524);
         ::SendMessageW(form.Gauge(), PBM_SETPOS, 900, 0);
         ::ShowWindow(form.Gauge(), SW_SHOWNA);
         return Save(form.Handle(), "wizard-page4");
     }},
    {"wizard-page5",
     [] {
         TMainForm form;
         Sample(form, 5);
         form.ShowClosingButtons();
         SetText(form.lblMainBlack(), "Zakończono...");
         return Save(form.Handle(), "wizard-page5");
     }},
    {"installation-dialog",
     [] {
         TForm1 dialog(nullptr, "Znaleziono instalację systemu Lumidor w katalogu\nC:\\Lumidor\\",
                       true, [](InstallDirAnswer) { return true; });
         dialog.Show();
         return Save(dialog.Handle(), "installation-dialog");
     }},
    {"folder-dialog",
     [] {
         // The folder picker opens as a modal system dialog, so it is pictured through Modal, like
         // the message box.
         return Modal("folder-dialog", [] {
             Win32View view;
             view.RunInstallDirForm("C:\\windows\\system32\\");
         });
     }},
    {"message-box",
     [] {
         return Modal("message-box", [] {
             Win32View view;
             view.ShowMessage("Na pewno chcesz zakończyć?", MsgIcon::Question, MsgButtons::YesNo);
         });
     }},
    {"settings-dialog",
     [] {
         RunContext run = DialogSample();
         TConfigForm form(nullptr);
         ConfigDialog dialog(run, form);
         form.Show();
         return Save(form.Handle(), "settings-dialog");
     }},
    {"proxy-dialog",
     [] {
         RunContext run = DialogSample();
         TProxyForm form(nullptr);
         ProxyDialog dialog(run, form);
         form.Show();
         return Save(form.Handle(), "proxy-dialog");
     }},
    {"module-dialog",
     [] {
         RunContext run = DialogSample();
         TModulForm form;
         ModulDialog dialog(run, form);
         form.Show();
         return Save(form.Handle(), "module-dialog");
     }},
    {"task-dialog",
     [] {
         winui::TTaskForma form(nullptr);
         screens::FillTaskSample(form);
         form.Show();
         return Save(form.Handle(), "task-dialog");
     }},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The progress, list view, up-down and standard control classes are registered before any form
    // creates such controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES |
                                                       ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vantorell-win-screens OUTPUT_FOLDER [NAME...]\n");
        return 2;
    }
    g_out = argv[1];
    std::vector<std::string> only;
    // Names are converted to UTF-8 so that they compare with the narrow keys in kShots.
    for (int i = 2; i < argc; ++i) only.push_back(platform::win32::Utf8(argv[i]));
    int failures = 0;
    for (const auto& [name, shot] : kShots) {
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        if (!shot()) ++failures;
    }
    // Exit code 2 means a usage error, 1 means at least one picture failed, and 0 means all
    // succeeded.
    return failures == 0 ? 0 : 1;
}
