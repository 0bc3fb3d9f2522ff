/*
 * Drives the real Win32 windows of the splash form and of Win32View on the test thread. It checks
 * their texts, colours, fonts and layout, and the answers their dialogs give. Modal windows block
 * the test, so BoxAnswer and WhenShown arm thread timers. Their callbacks run inside the modal
 * message loop, find the window among the thread's windows by class or caption, read it and post a
 * click or command. Each helper exposes itself through a thread_local pointer that its callback
 * reads, so only one of each kind can be armed at a time. Its destructor kills the timer and
 * clears the pointer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/win32/WideText.h"
#include "ui/win32/Form.h"
#include "ui/win32/SplashForm.h"
#include "ui/win32/Win32View.h"
// after <windows.h>
#include <commctrl.h>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"

namespace vantorell::winui {
namespace {

// Gets the solid colour of a brush by reading its LOGBRUSH.
COLORREF BrushColour(HBRUSH brush) {
    LOGBRUSH info{};
    ::GetObjectW(brush, sizeof info, &info);
    return info.lbColor;
}

// The splash labels sit on a panel, so the label's parent is that panel.
HWND PanelOf(HWND label) {
    return ::GetParent(label);
}

// Maps the screen rectangle into the parent's client coordinates by treating the RECT as two
// POINTs.
RECT RectInParent(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(Win32SplashTest, ShowsTheTextsInItsColoursAndMakesRoomForTheStatusLine) {
    TSplashForm splash;
    // Creating the window needs a desktop, so a missing handle points to the environment rather
    // than the form.
    ASSERT_NE(splash.Handle(), nullptr) << "no window: is there a display?";
    splash.Show();
    wchar_t className[32] = {};
    ::GetClassNameW(splash.Handle(), className, 32);
    EXPECT_EQ(std::wstring(className), L"TSplashForm");
    const LONG_PTR style = ::GetWindowLongPtrW(splash.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_TRUE(::IsWindowVisible(splash.Handle()));

    EXPECT_EQ(GetText(splash.Label1()), "Trwa aktualizacja oprogramowania...");
    EXPECT_EQ(GetText(splash.VersionLabel()), "Vantorell");
    splash.SetVersionText("Vantorell ver. 1.90");
    EXPECT_EQ(GetText(splash.VersionLabel()), "Vantorell ver. 1.90");
    // The version text is right-aligned.
    EXPECT_TRUE(::GetWindowLongPtrW(splash.VersionLabel(), GWL_STYLE) & SS_RIGHT);
    // Label2 stays hidden until ShowStatusLine is called.
    EXPECT_FALSE(::IsWindowVisible(splash.Label2()));

    // Navy window, white panel, red large bold italic title.
    const auto background = [](HWND window) {
        return BrushColour(
            reinterpret_cast<HBRUSH>(::GetClassLongPtrW(window, GCLP_HBRBACKGROUND)));
    };
    HWND panel = PanelOf(splash.Label1());
    EXPECT_EQ(background(splash.Handle()), RGB(0, 0, 128));
    EXPECT_EQ(background(panel), RGB(255, 255, 255));
    // A memory DC receives the colours the panel chooses while handling WM_CTLCOLORSTATIC for each
    // label.
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SendMessageW(panel, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(splash.Label1()));
    EXPECT_EQ(::GetTextColor(dc), RGB(255, 0, 0));
    ::SendMessageW(panel, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(splash.Label2()));
    EXPECT_EQ(::GetTextColor(dc), RGB(0, 0, 0));
    ::DeleteDC(dc);
    LOGFONTW font{};
    auto titleFont = reinterpret_cast<HFONT>(::SendMessageW(splash.Label1(), WM_GETFONT, 0, 0));
    ASSERT_TRUE(::GetObjectW(titleFont, sizeof font, &font));
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_TRUE(font.lfItalic);

    // The position before the call lets the test check that only the vertical position changes.
    const RECT before = RectInParent(splash.Label1());
    splash.ShowStatusLine();
    // Making room for the status line moves the title to 5 pixels from the panel's top, keeping
    // its left edge.
    EXPECT_EQ(RectInParent(splash.Label1()).top, 5);
    EXPECT_EQ(RectInParent(splash.Label1()).left, before.left);
    EXPECT_TRUE(::IsWindowVisible(splash.Label2()));

    splash.Close();
    // Close destroys the window and clears the stored handle.
    EXPECT_EQ(splash.Handle(), nullptr);
}

TEST(Win32ViewTest, ForwardsStatusAndGauge) {
    TSplashForm splash;
    ASSERT_NE(splash.Handle(), nullptr);
    splash.Show();
    // A standalone popup progress bar stands in as the gauge.
    HWND gauge = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_POPUP, 0, 0, 200, 20, nullptr,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(gauge, nullptr);
    Win32View view;
    view.SetSplash(&splash);
    view.SetGauge(gauge);

    // Before the splash makes room, a status has nowhere to go; then Label2 shows it.
    view.SetStatus("Uruchamianie procesu...");
    // Until the status line is shown, the status is dropped rather than kept for later.
    EXPECT_EQ(GetText(splash.Label2()), "");
    view.ShowSplashStatusLine();
    EXPECT_TRUE(::IsWindowVisible(splash.Label2()));
    view.SetStatus("Pobieranie pliku a&b.dll");
    // An ampersand comes through literally, with no prefix handling.
    EXPECT_EQ(GetText(splash.Label2()), "Pobieranie pliku a&b.dll");

    view.SetGaugeMax(5000000000);  // beyond the control's range: held at its top
    // 5000000000 does not fit a 32-bit int, so the maximum is clamped to INT32_MAX (2147483647).
    // PBM_GETRANGE with FALSE returns the upper limit.
    EXPECT_EQ(::SendMessageW(gauge, PBM_GETRANGE, FALSE, 0), INT32_MAX);
    view.SetGaugeMax(2048);
    view.SetGaugePosition(1024);
    EXPECT_EQ(::SendMessageW(gauge, PBM_GETRANGE, FALSE, 0), 2048);
    EXPECT_EQ(::SendMessageW(gauge, PBM_GETPOS, 0, 0), 1024);
    view.ShowGauge(true);
    EXPECT_TRUE(::IsWindowVisible(gauge));
    view.ShowGauge(false);
    EXPECT_FALSE(::IsWindowVisible(gauge));
    ::DestroyWindow(gauge);
}

// What a message box showed, found and answered by a timer of this thread while it is up.
struct BoxSeen {
    // Caption and the last non-empty static text of the box, plus which of the four standard
    // buttons it had.
    std::string caption;
    std::string text;
    bool ok = false, cancel = false, yes = false, no = false;
};

// Shared between BoxAnswer and the AnswerBox callback on the same thread; 0 means no button is
// pressed.
thread_local int answerWith = 0;
thread_local BoxSeen* seen = nullptr;

// "#32770" is the dialog class that message boxes use. Returning FALSE stops the enumeration at
// the first visible one.
BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770" && ::IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Overwrites the result for each non-empty static child, so the last one found wins.
BOOL CALLBACK ReadText(HWND child, LPARAM text) {
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const std::string childText = GetText(child);
    if (_wcsicmp(className, L"static") == 0 && !childText.empty())
        *reinterpret_cast<std::string*>(text) = childText;
    return TRUE;
}

// Runs every 100 ms from this thread's message loop, including the loop of an open message box.
void CALLBACK AnswerBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindBox, reinterpret_cast<LPARAM>(&box));
    // With no box up yet, the timer keeps running and tries again at the next tick.
    if (!box || !seen) return;
    ::KillTimer(nullptr, timer);
    seen->caption = GetText(box);
    ::EnumChildWindows(box, &ReadText, reinterpret_cast<LPARAM>(&seen->text));
    seen->ok = ::GetDlgItem(box, IDOK) != nullptr;
    seen->cancel = ::GetDlgItem(box, IDCANCEL) != nullptr;
    seen->yes = ::GetDlgItem(box, IDYES) != nullptr;
    seen->no = ::GetDlgItem(box, IDNO) != nullptr;
    // Posting WM_COMMAND with BN_CLICKED and the button's handle acts like a press of that button.
    if (answerWith != 0)
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answerWith, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(box, answerWith)));
}

// Arms the timer that answers the next box with button (0: leaves it alone).
class BoxAnswer {
public:
    // Arm the timer before the call that shows the box, because the call does not return until the
    // box is closed.
    explicit BoxAnswer(int button) {
        answerWith = button;
        seen = &box;
        timer_ = ::SetTimer(nullptr, 0, 100, &AnswerBox);
    }
    // Clearing seen keeps a late tick from writing into a destroyed BoxSeen.
    ~BoxAnswer() {
        ::KillTimer(nullptr, timer_);
        seen = nullptr;
    }
    BoxSeen box;

private:
    UINT_PTR timer_ = 0;
};

// Each case arms a fresh BoxAnswer that presses one button and checks the result mapped from it.
TEST(Win32ViewTest, MessageBoxesOfferTheButtonsAndMapTheAnswer) {
    struct Case {
        MsgButtons buttons;
        int pressed;
        MsgResult expected;
    };
    const Case cases[] = {
        {MsgButtons::Ok, IDOK, MsgResult::Ok},
        {MsgButtons::OkCancel, IDOK, MsgResult::Ok},
        {MsgButtons::OkCancel, IDCANCEL, MsgResult::Cancel},
        {MsgButtons::YesNo, IDYES, MsgResult::Yes},
        {MsgButtons::YesNo, IDNO, MsgResult::No},
    };
    Win32View view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        BoxAnswer answer(c.pressed);
        EXPECT_EQ(view.ShowMessage("Błąd: pierwsza\rdruga\nkoniec", MsgIcon::Error, c.buttons),
                  c.expected);
        EXPECT_EQ(answer.box.caption, "Vantorell");
        // A lone \r and a lone \n both become \r\n in the shown text.
        EXPECT_EQ(answer.box.text, "Błąd: pierwsza\r\ndruga\r\nkoniec");
        // Ok and OkCancel have an OK button; only YesNo lacks one.
        EXPECT_EQ(answer.box.ok, c.buttons != MsgButtons::YesNo);
        EXPECT_EQ(answer.box.cancel, c.buttons == MsgButtons::OkCancel);
        EXPECT_EQ(answer.box.yes, c.buttons == MsgButtons::YesNo);
        EXPECT_EQ(answer.box.no, c.buttons == MsgButtons::YesNo);
    }
}

// Acts on the first visible window of this thread with that caption, from a timer, once.
class WhenShown {
public:
    // act returns false to be called again at the next tick (the window is not ready yet).
    WhenShown(std::wstring caption, std::function<bool(HWND)> act)
        : caption_(std::move(caption)), act_(std::move(act)) {
        // A newer WhenShown replaces the current one, so instances must not overlap on a thread.
        current = this;
        timer_ = ::SetTimer(nullptr, 0, 100, &Tick);
    }
    ~WhenShown() {
        ::KillTimer(nullptr, timer_);
        current = nullptr;
    }
    bool done = false;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        // Once the action succeeds, later ticks do nothing until the destructor kills the timer.
        if (!current || current->done) return;
        HWND found = nullptr;
        std::pair<const std::wstring*, HWND*> search{&current->caption_, &found};
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM data) {
                auto* s = reinterpret_cast<std::pair<const std::wstring*, HWND*>*>(data);
                wchar_t caption[128] = {};
                ::GetWindowTextW(window, caption, 128);
                // The caption must match exactly, within the first 127 characters read.
                if (!::IsWindowVisible(window) || *s->first != caption) return TRUE;
                *s->second = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!found) return;
        // A false result leaves done unset, so the action runs again at the next tick.
        current->done = current->act_(found);
    }
    // Per-thread because timer callbacks run on the thread that set them.
    static inline thread_local WhenShown* current = nullptr;
    std::wstring caption_;
    std::function<bool(HWND)> act_;
    UINT_PTR timer_ = 0;
};

// The child of window with that name, or of that text.
HWND Child(HWND window, const std::wstring& nameOrText) {
    // EnumChildWindows visits all descendants, and the first control whose name or text matches is
    // returned.
    std::pair<const std::wstring*, HWND> search{&nameOrText, nullptr};
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) {
            auto* s = reinterpret_cast<std::pair<const std::wstring*, HWND>*>(data);
            if (ControlName(child) != *s->first &&
                platform::win32::Wide(GetText(child)) != *s->first)
                return TRUE;
            s->second = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// The assertion fails with the missing name, and posting BM_CLICK lets the dialog handle the click
// in its own loop after the timer callback returns.
void Click(HWND window, const std::wstring& nameOrText) {
    HWND button = Child(window, nameOrText);
    ASSERT_NE(button, nullptr) << platform::win32::Utf8(nameOrText);
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

// The question is a window of its own, with its countdown; No when nobody answers.
TEST(Win32ViewTest, InteractiveQuestionTakesYesAndOtherwiseRunsOutAsNo) {
    Win32View view;
    {
        std::string question, countdown;
        WhenShown answer(L"Tryb interaktywny", [&](HWND window) {
            // The texts are read before the click closes the window.
            question = GetText(Child(window, L"Label1"));
            countdown = GetText(Child(window, L"lblCountdown"));
            Click(window, L"&Tak");
            return true;
        });
        EXPECT_EQ(view.AskInteractiveMode(), MsgResult::Yes);
        EXPECT_EQ(question, "Czy przejść w tryb interaktywny?");
        // The countdown starts at 30 seconds by default.
        EXPECT_EQ(countdown, "(30s)");
    }
    {
        WhenShown answer(L"Tryb interaktywny", [](HWND window) {
            Click(window, L"&Nie");
            return true;
        });
        EXPECT_EQ(view.AskInteractiveMode(), MsgResult::No);
    }
    // With one second and nothing armed to answer, the question runs out and yields No.
    view.SetInteractiveSeconds(1);
    EXPECT_EQ(view.AskInteractiveMode(), MsgResult::No);
}

// The system's folder picker opens on the folder it is given, selected: OK without another
// choice keeps it (with a trailing "\"), Cancel gives nothing.
TEST(Win32ViewTest, TheFolderPickerKeepsTheFolderItOpensOn) {
    // Not below TEMP: the picker shows no hidden folder, and Wine's profile folder is one.
    const std::filesystem::path top =
        L"C:\\vantorell-picker-" + std::to_wstring(::GetCurrentProcessId());
    // Removes the test folder on scope exit, even after a failed assertion, and ignores errors.
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{top};
    // A non-ASCII folder name checks the UTF-8 to wide round trip.
    const std::string start = platform::win32::Utf8((top / L"Księgowość").wstring());
    std::filesystem::create_directories(top / L"Księgowość");
    Win32View view;
    {
        // The tree opens on the folder in the background: OK once it had a second for it.
        int ticks = 0;
        WhenShown ok(L"Wybór katalogu instalacji...", [&](HWND window) {
            // Ten ticks of 100 ms give the tree about a second to open on the folder before OK is
            // sent.
            if (++ticks < 10) return false;
            ::PostMessageW(window, WM_COMMAND, IDOK, 0);
            return true;
        });
        const auto chosen = view.RunInstallDirForm(start);
        ASSERT_TRUE(chosen.has_value());
        // The chosen folder comes back with a trailing backslash.
        EXPECT_EQ(*chosen, start + "\\");
    }
    {
        WhenShown cancel(L"Wybór katalogu instalacji...", [](HWND window) {
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        // Cancel yields nullopt.
        EXPECT_EQ(view.RunInstallDirForm(start), std::nullopt);
    }
}

// The installation dialog hands its answers on until one closes it; the close box keeps.
TEST(Win32ViewTest, TheInstallationDialogForwardsItsAnswers) {
    Win32View view;
    std::vector<InstallDirAnswer> answers;
    std::string label;
    bool keepEnabled = true;
    // Both clicks are posted in order, so the dialog receives PointNew and then GiveUp.
    WhenShown act(L"Wybór katalogu instalacji", [&](HWND window) {
        label = GetText(Child(window, L"Label1"));
        // Button1 is checked to be disabled, as the false argument to RunInstallDirChoice
        // requires.
        keepEnabled = ::IsWindowEnabled(Child(window, L"Button1"));
        Click(window, L"&Wskaż nowy katalog instalacji");
        Click(window, L"&Zrezygnuj");
        return true;
    });
    view.RunInstallDirChoice("Nie odnaleziono instalacji systemu Lumidor", false,
                             [&](InstallDirAnswer answer) {
                                 answers.push_back(answer);
                                 return answer == InstallDirAnswer::GiveUp;
                             });
    EXPECT_EQ(label, "Nie odnaleziono instalacji systemu Lumidor");
    EXPECT_FALSE(keepEnabled);
    EXPECT_EQ(answers, (std::vector<InstallDirAnswer>{InstallDirAnswer::PointNew,
                                                      InstallDirAnswer::GiveUp}));
}

}  // namespace
}  // namespace vantorell::winui
