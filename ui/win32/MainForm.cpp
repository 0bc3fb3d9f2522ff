/*
 * Implements the wizard's main window. The constructor creates the controls of every page at once,
 * and ShowPage only changes which are visible; the results group and the two animations also need
 * their own state to allow it. The banner, info caption and version are painted in WM_PAINT rather
 * than held in controls. A click in InfoRect goes to the wizard, and any other click on the body
 * or on memWelcome moves the window. Button clicks go to the wizard, and any exit code it returns
 * ends the program once, through EndProgram.
 */
#include "ui/win32/MainForm.h"

#include "platform/win32/WideText.h"
#include "ui/win32/SplashForm.h"
// after <windows.h>
#include <commctrl.h>

namespace vantorell::winui {

namespace {

// Unscaled pixel heights of the painted banner and of the strip above the buttons that holds the
// status line and gauge; both are scaled where they are placed.
constexpr int kBannerHeight = 64;
constexpr int kStatusHeight = 30;
constexpr COLORREF kSkyBlue = RGB(0xA6, 0xCA, 0xF0);  // clSkyBlue
// Subclass id paired with DragByControl when memWelcome is subclassed.
constexpr UINT_PTR kDragSubclass = 1;

Form::Options Layout() {
    Form::Options options;
    options.caption = L"Vantorell";
    options.clientWidth = TMainForm::kClientWidth;
    options.clientHeight = TMainForm::kClientHeight;
    options.toolWindow = false;
    options.background = kSkyBlue;
    return options;
}

// A negative height asks GDI for the character height rather than the cell height, scaled by Scale
// so the fonts follow the display scale.
HFONT MakeFont(int pixels, bool bold, bool italic, const wchar_t* face = L"Tahoma") {
    return ::CreateFontW(-Scale(pixels), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

// Releasing the capture and then sending a caption hit to the window makes the system run its own
// move loop. This still works after HideTitleBar has removed the real caption.
void StartDrag(HWND window) {
    ::ReleaseCapture();
    ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// memWelcome moves the window as its page does.
LRESULT CALLBACK DragByControl(HWND control, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                               DWORD_PTR form) {
    // The click is swallowed, so the read-only edit never takes focus or starts a selection; the
    // drag moves the form whose handle was stored as the subclass data.
    if (message == WM_LBUTTONDOWN) {
        StartDrag(reinterpret_cast<HWND>(form));
        return 0;
    }
    if (message == WM_SETCURSOR) {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
        // TRUE tells the system the cursor is set, so the edit's own cursor does not replace it.
        return TRUE;
    }
    return ::DefSubclassProc(control, message, w, l);
}

}  // namespace

TMainForm::TMainForm() : Form(Layout()) {
    // A single border with the caption, the system menu and a maximise box, until the wizard
    // takes the caption away.
    if (Handle()) {
        // Adds the minimise and maximise boxes to the style the form was created with;
        // SWP_FRAMECHANGED makes the system recompute and redraw the frame with them.
        const LONG_PTR style = ::GetWindowLongPtrW(Handle(), GWL_STYLE);
        ::SetWindowLongPtrW(Handle(), GWL_STYLE, style | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        ::SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    boldFont_ = MakeFont(12, true, false);
    // The welcome's longest line fits the page's width in one line.
    welcomeFont_ = MakeFont(11, true, false);
    verdictFont_ = MakeFont(19, true, true);
    titleFont_ = MakeFont(28, true, true);
    smallFont_ = MakeFont(11, false, false);
    // The pages share the space between the banner and the bottom 70 pixels (40 plus
    // kStatusHeight): 311 − 40 − 64 − 30 = 177.
    const int pageHeight = kClientHeight - 40 - kBannerHeight - kStatusHeight;

    // Page "1"
    memWelcome_ =
        AddControl(L"memWelcome", L"EDIT", ES_MULTILINE | ES_READONLY | ES_CENTER | ES_AUTOVSCROLL,
                   0, 0, kBannerHeight + 8, kClientWidth, pageHeight - 8);
    ::SendMessageW(memWelcome_, WM_SETFONT, reinterpret_cast<WPARAM>(welcomeFont_), 0);
    ::SendMessageW(memWelcome_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    ::SetWindowSubclass(memWelcome_, &DragByControl, kDragSubclass,
                        reinterpret_cast<DWORD_PTR>(Handle()));
    // Page "2"
    animation_ =
        std::make_unique<TBusyAnimation>(TBusyAnimation::Search, Handle(), (kClientWidth - 120) / 2,
                                         kBannerHeight + (pageHeight - 90) / 2, 120, 90);
    // The results group and its list stay hidden on page 2 until ShowResults(true) sets the
    // property that ShowPage checks.
    gbWyniki_ =
        AddGroup(" Wyniki porównania ", 8, kBannerHeight + 2, kClientWidth - 16, pageHeight - 6);
    SetControlName(gbWyniki_, L"gbWyniki");
    listView1_ = AddControl(
        L"ListView1", WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_TABSTOP,
        WS_EX_CLIENTEDGE, 16, kBannerHeight + 20, kClientWidth - 32, pageHeight - 32);
    // Check boxes let each row be ticked; AddResult ticks every new row.
    ListView_SetExtendedListViewStyle(listView1_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    struct Column {
        const wchar_t* text;
        int width;
    };
    const Column columns[] = {{L"Modul", 104}, {L"Wersja", 64}, {L"Nowych plików", 170}};
    // Each width is scaled separately; the unscaled total is 104 + 64 + 170 = 338.
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(columns[i].text);
        column.cx = Scale(columns[i].width);
        ListView_InsertColumn(listView1_, i, &column);
    }
    // Page "4"
    animation1_ =
        std::make_unique<TBusyAnimation>(TBusyAnimation::Copy, Handle(), (kClientWidth - 120) / 2,
                                         kBannerHeight + (pageHeight - 90) / 2, 120, 90);
    // Page "5"
    lblKoniec_ = AddLabel(L"lblKoniec", kVerdictSuccess, 10, kBannerHeight + pageHeight / 2 - 20,
                          kClientWidth - 20, 40, SS_CENTER | SS_NOPREFIX);
    ::SendMessageW(lblKoniec_, WM_SETFONT, reinterpret_cast<WPARAM>(verdictFont_), 0);

    // Panel1: the status line and the gauge.
    lblMainBlack_ = AddLabel(L"lblMainBlack", "Oczekiwanie na decyzję użytkownika...", 8, 0, 290,
                             16, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS);
    // The gauge fills the status strip to the right of the label: x 304, width 510 − 312 = 198,
    // hidden until something shows it.
    gauge_ = AddControl(L"Gauge", PROGRESS_CLASSW, PBS_SMOOTH, 0, 304, 0, kClientWidth - 312, 18);
    ::SendMessageW(gauge_, PBM_SETBARCOLOR, 0, RGB(0, 0, 255));
    ::ShowWindow(gauge_, SW_HIDE);

    // The settings click returns no exit code, unlike the other three buttons, whose results go
    // through Dispatch.
    btnUstawienia_ = AddButton(L"btnUstawienia", "&Ustawienia", 8, 0, 92, 25, [this] {
        if (wizard_) wizard_->UstawieniaClick();
    });
    btnCofnij_ = AddButton(L"btnCofnij", "&Cofnij", 226, 0, 88, 25, [this] {
        if (wizard_) Dispatch(wizard_->CofnijClick());
    });
    ::EnableWindow(btnCofnij_, FALSE);
    ::ShowWindow(btnCofnij_, SW_HIDE);
    btnDalej_ = AddButton(
        L"btnDalej", "&Dalej", 320, 0, 88, 25,
        [this] {
            if (wizard_) Dispatch(wizard_->DalejClick());
        },
        true);
    btnWyjscie_ = AddButton(L"btnWyjscie", "&Wyjście", 414, 0, 88, 25, [this] {
        if (wizard_) Dispatch(wizard_->WyjscieClick());
    });
    // The results start hidden, page 1 is shown, and LayOut moves the status controls and buttons,
    // created at y 0, to their real rows.
    ShowResults(false);
    ShowPage(1);
    LayOut();
}

// The form alone owns the five fonts made in the constructor; each is checked because CreateFontW
// may have returned null.
TMainForm::~TMainForm() {
    for (HFONT font : {boldFont_, welcomeFont_, verdictFont_, titleFont_, smallFont_})
        if (font) ::DeleteObject(font);
}

void TMainForm::SetVersion(const std::string& version) {
    version_ = version;
    if (Handle()) ::InvalidateRect(Handle(), nullptr, TRUE);
}

// The info caption's area in the banner's top-left corner; painting and the click test both use
// it, so they always agree.
RECT TMainForm::InfoRect() const {
    return RECT{Scale(4), Scale(2), Scale(32), Scale(18)};
}

// Places the status strip from the current client height. With h = 311 unscaled, the strip starts
// at 311 − 70 = 241, the label sits at 248, the buttons at 281, and the pages get 241 − 64 = 177.
void TMainForm::LayOut() {
    if (!Handle()) return;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int h = client.bottom;
    const int status = h - Scale(40 + kStatusHeight);
    ::SetWindowPos(lblMainBlack_, nullptr, Scale(8), status + Scale(7), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    ::SetWindowPos(gauge_, nullptr, Scale(304), status + Scale(6), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The buttons stand 30 pixels above the bottom of the client area.
    const int top = h - Scale(30);
    const std::pair<HWND, int> buttons[] = {
        {btnUstawienia_, 8}, {btnCofnij_, 226}, {btnDalej_, 320}, {btnWyjscie_, 414}};
    for (const auto& [button, x] : buttons)
        ::SetWindowPos(button, nullptr, Scale(x), top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Only sizes change here; the page controls keep the positions the constructor gave them, and
    // only their heights follow the window.
    const int pageHeight = status - Scale(kBannerHeight);
    ::SetWindowPos(memWelcome_, nullptr, 0, 0, Scale(kClientWidth), pageHeight - Scale(8),
                   SWP_NOMOVE | SWP_NOZORDER);
    ::SetWindowPos(gbWyniki_, nullptr, 0, 0, Scale(kClientWidth - 16), pageHeight - Scale(6),
                   SWP_NOMOVE | SWP_NOZORDER);
    ::SetWindowPos(listView1_, nullptr, 0, 0, Scale(kClientWidth - 32), pageHeight - Scale(32),
                   SWP_NOMOVE | SWP_NOZORDER);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

// Everything on the banner is drawn on each paint from infoCaption_ and version_, which is why
// their setters only invalidate the window.
void TMainForm::PaintBanner(HDC dc) {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int width = client.right, height = Scale(kBannerHeight);
    // A gradient from navy to sky, in bands.
    for (int x = 0; x < width; x += 2) {
        const double t = static_cast<double>(x) / width;
        HBRUSH band = ::CreateSolidBrush(RGB(static_cast<int>(40 * t), static_cast<int>(110 * t),
                                             110 + static_cast<int>(90 * t)));
        RECT strip{x, 0, x + 2, height};
        ::FillRect(dc, &strip, band);
        ::DeleteObject(band);
    }
    ::SetBkMode(dc, TRANSPARENT);
    // Saves the DC's font so it can be restored before EndPaint.
    HGDIOBJ old = ::SelectObject(dc, titleFont_);
    ::SetTextColor(dc, RGB(255, 255, 255));
    RECT title{Scale(24), Scale(6), width - Scale(24), Scale(42)};
    ::DrawTextW(dc, L"Vantorell", -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(dc, smallFont_);
    ::SetTextColor(dc, RGB(210, 225, 255));
    RECT subtitle{Scale(26), Scale(40), width - Scale(24), Scale(58)};
    ::DrawTextW(dc, L"Aktualizacja oprogramowania Lumidor", -1, &subtitle,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    ::SetTextColor(dc, RGB(255, 255, 255));
    RECT info = InfoRect();
    const std::wstring caption = platform::win32::Wide(infoCaption_);
    ::DrawTextW(dc, caption.c_str(), -1, &info, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    // "ver." and the version number share the banner's bottom-right corner, with the number in the
    // last 40 pixels.
    RECT ver{width - Scale(68), height - Scale(18), width - Scale(44), height - Scale(4)};
    ::DrawTextW(dc, L"ver.", -1, &ver, DT_LEFT | DT_SINGLELINE);
    ::SelectObject(dc, boldFont_);
    RECT number{width - Scale(42), height - Scale(18), width - Scale(2), height - Scale(2)};
    const std::wstring version = platform::win32::Wide(version_);
    ::DrawTextW(dc, version.c_str(), -1, &number, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
}

bool TMainForm::OnMessage(UINT message, WPARAM w, LPARAM l, LRESULT& result) {
    switch (message) {
        // Only the banner is painted here; the rest of the client area is left to the form's
        // background and the child controls.
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = ::BeginPaint(Handle(), &paint);
            PaintBanner(dc);
            ::EndPaint(Handle(), &paint);
            result = 0;
            return true;
        }
        case WM_LBUTTONDOWN: {
            // Casting through short keeps negative client coordinates negative.
            const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            const RECT info = InfoRect();
            // A click inside InfoRect belongs to the wizard; anywhere else the body acts as a
            // caption for moving the window.
            if (::PtInRect(&info, at)) {
                if (wizard_) wizard_->InfoClick();
            } else {
                StartDrag(Handle());
            }
            result = 0;
            return true;
        }
        // A read-only edit also asks for colours through WM_CTLCOLORSTATIC, which is why
        // memWelcome is handled here. Each branch makes one sky-blue brush on first use and keeps
        // it for the rest of the program.
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(l) == lblKoniec_) {
                ::SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 0, 0));
                ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
                static HBRUSH sky = ::CreateSolidBrush(kSkyBlue);
                result = reinterpret_cast<LRESULT>(sky);
                return true;
            }
            if (reinterpret_cast<HWND>(l) == memWelcome_) {
                ::SetBkColor(reinterpret_cast<HDC>(w), kSkyBlue);
                static HBRUSH sky = ::CreateSolidBrush(kSkyBlue);
                result = reinterpret_cast<LRESULT>(sky);
                return true;
            }
            return false;
        case WM_SIZE:
            LayOut();
            // Returning false lets the base form handle WM_SIZE as well, after the new layout.
            return false;
        // The limits are computed from client heights through the current style, so they stay
        // correct after HideTitleBar. Equal minimum and maximum widths fix the width, and
        // kMinClientHeight equals kClientHeight, so the window cannot get shorter than its
        // starting size.
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(l);
            const LONG_PTR style = ::GetWindowLongPtrW(Handle(), GWL_STYLE);
            const LONG_PTR exStyle = ::GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
            auto outer = [&](int clientHeight) {
                RECT r{0, 0, Scale(kClientWidth), Scale(clientHeight)};
                ::AdjustWindowRectEx(&r, static_cast<DWORD>(style), FALSE,
                                     static_cast<DWORD>(exStyle));
                return POINT{r.right - r.left, r.bottom - r.top};
            };
            const POINT low = outer(kMinClientHeight), high = outer(kMaxClientHeight);
            limits->ptMinTrackSize = low;
            limits->ptMaxTrackSize = high;
            limits->ptMaxSize = high;
            result = 0;
            return true;
        }
        default:
            return false;
    }
}

// nullopt means the wizard keeps running.
void TMainForm::Dispatch(std::optional<int> exitCode) {
    if (exitCode) EndProgram(*exitCode);
}

// ending_ lets EndProgram run only once. If Close leads back to OnCloseBox, that call returns
// here, and onEnd_ gets only the first code.
void TMainForm::EndProgram(int code) {
    if (ending_) return;
    ending_ = true;
    Close();
    if (onEnd_) onEnd_(code);
}

// With no wizard, or while ending, the close box ends with code 0; otherwise the wizard decides.
void TMainForm::OnCloseBox() {
    if (ending_ || !wizard_) return EndProgram(0);
    // nullopt: the user said No, or the running step ends the program itself.
    if (auto code = wizard_->FormClose()) EndProgram(*code);
}

// ---- IWizardView -------------------------------------------------------------------------------

void TMainForm::SetWelcome(const std::vector<std::string>& lines) {
    // A multi-line edit breaks lines only at "\r\n"; for example, {"a", "b"} becomes "a\r\nb".
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    SetText(memWelcome_, text);
}

void TMainForm::SetInfoCaption(const std::string& caption) {
    infoCaption_ = caption;
    if (Handle()) ::InvalidateRect(Handle(), nullptr, TRUE);
}

// Pages outside 1 to 5 are ignored and page_ keeps its value. Page 3 has no control of its own, so
// on it only the banner and the status strip show.
void TMainForm::ShowPage(int page) {
    if (page < 1 || page > 5) return;
    page_ = page;
    ::ShowWindow(memWelcome_, page == 1 ? SW_SHOWNA : SW_HIDE);
    // ShowResults keeps the results' visibility as a window property, so leaving page 2 and coming
    // back restores it.
    const bool results = ::GetPropW(gbWyniki_, L"VantorellShown") != nullptr;
    ::ShowWindow(gbWyniki_, page == 2 && results ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(listView1_, page == 2 && results ? SW_SHOWNA : SW_HIDE);
    // An animation shows only on its own page while it plays; each handle is checked first,
    // because the window may not exist.
    if (animation_->Handle())
        ::ShowWindow(animation_->Handle(),
                     page == 2 && animation_->Playing() ? SW_SHOWNA : SW_HIDE);
    if (animation1_->Handle())
        ::ShowWindow(animation1_->Handle(),
                     page == 4 && animation1_->Playing() ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(lblKoniec_, page == 5 ? SW_SHOWNA : SW_HIDE);
    if (Handle()) ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TMainForm::EnableButtons(bool enabled) {
    ::EnableWindow(btnCofnij_, enabled);
    ::EnableWindow(btnDalej_, enabled);
    ::EnableWindow(btnUstawienia_, enabled);
}

// Whatever Play does to the window, it is hidden again unless page 2 is current; ShowPage(2) shows
// it later if it is still playing.
void TMainForm::PlaySearchSign(bool playing) {
    animation_->Play(playing);
    if (page_ != 2 && animation_->Handle()) ::ShowWindow(animation_->Handle(), SW_HIDE);
}

void TMainForm::PlayCopySign(bool playing) {
    animation1_->Play(playing);
    if (page_ != 4 && animation1_->Handle()) ::ShowWindow(animation1_->Handle(), SW_HIDE);
}

// The property is what ShowPage reads; the group is shown at once only when page 2 is current.
void TMainForm::ShowResults(bool visible) {
    ::SetPropW(gbWyniki_, L"VantorellShown", visible ? reinterpret_cast<HANDLE>(1) : nullptr);
    ::ShowWindow(gbWyniki_, visible && page_ == 2 ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(listView1_, visible && page_ == 2 ? SW_SHOWNA : SW_HIDE);
}

void TMainForm::ClearResults() {
    ListView_DeleteAllItems(listView1_);
}

// Each row is appended with the module text, gets its other two columns by row index, and starts
// ticked.
void TMainForm::AddResult(const std::string& module, const std::string& version,
                          const std::string& newFiles) {
    std::wstring texts[3] = {platform::win32::Wide(module), platform::win32::Wide(version),
                             platform::win32::Wide(newFiles)};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(listView1_);
    item.pszText = texts[0].data();
    const int row = ListView_InsertItem(listView1_, &item);
    ListView_SetItemText(listView1_, row, 1, texts[1].data());
    ListView_SetItemText(listView1_, row, 2, texts[2].data());
    ListView_SetCheckState(listView1_, row, TRUE);
}

void TMainForm::SetVerdict(const std::string& text) {
    SetText(lblKoniec_, text);
}

// After this only Dalej remains, relabelled "&Zakończ", and its click still goes to the wizard's
// DalejClick.
void TMainForm::ShowClosingButtons() {
    ::ShowWindow(btnCofnij_, SW_HIDE);
    ::ShowWindow(btnWyjscie_, SW_HIDE);
    ::ShowWindow(btnUstawienia_, SW_HIDE);
    SetText(btnDalej_, "&Zakończ");
}

// WS_CAPTION is WS_BORDER together with WS_DLGFRAME. Removing only WS_DLGFRAME leaves the single
// border, and requiring the whole caption makes a second call do nothing.
void TMainForm::HideTitleBar() {
    HWND window = Handle();
    if (!window) return;
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    if ((style & WS_CAPTION) != WS_CAPTION) return;
    // A single border: the dialog frame goes, the border stays; the window loses the caption's
    // height, so its client area keeps its size.
    ::SetWindowLongPtrW(window, GWL_STYLE, style & ~WS_DLGFRAME);
    // Shrinking the outer height by SM_CYCAPTION pixels keeps the client area at the size it had
    // with the caption.
    RECT rect{};
    ::GetWindowRect(window, &rect);
    ::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top - ::GetSystemMetrics(SM_CYCAPTION),
                   SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

}  // namespace vantorell::winui
