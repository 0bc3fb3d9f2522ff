/*
 * Builds three Win32 windows on Form: the settings window, its proxy window and a module check
 * list. Each copies its values in and out through a controls struct and forwards button clicks to
 * the dialog object that ShowModal (or Attach) stores in dialog_. Every forwarder first checks
 * dialog_, so a click while no dialog is attached does nothing. TModulForm turns list-view
 * notifications into CheckListBox1ClickCheck and CheckListBox1DblClick, and settingCheck_ keeps
 * its own check changes from being reported as clicks.
 */
#include "ui/win32/ConfigForm.h"

// after <windows.h>
#include <commctrl.h>

#include "platform/win32/WideText.h"
#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

namespace {

// The fields not set here keep Form::Options' defaults: a tool window, not sizeable, with the
// system's face colour.
Form::Options Layout(const wchar_t* caption, int width, int height, HWND centreOn) {
    Form::Options options;
    options.caption = caption;
    options.clientWidth = width;
    options.clientHeight = height;
    options.centreOn = centreOn;
    return options;
}

}  // namespace

// ---- TConfigForm -----------------------------------------------------------------------------

TConfigForm::TConfigForm(HWND centreOn)
    : Form(Layout(L"Ustawienia...", 270, 222, centreOn)), owner_(centreOn) {
    // Positions and sizes are in 96-dpi units, and Form::Make scales them to the screen.
    AddGroup(" Aktualizacja ", 8, 4, 254, 116);
    cbDeleteFiles_ =
        AddCheckBox(L"cbDeleteFiles", "Usuwanie nieaktualnych plików", 18, 24, 234, 20);
    // Checked from the start; SetControls overwrites this once the dialog supplies its values.
    SetChecked(cbDeleteFiles_, true);
    cbProxy_ = AddCheckBox(L"cbProxy", "Serwer proxy", 18, 48, 130, 20);
    // The lambda reads dialog_ at click time, not at construction, so it follows whichever dialog
    // is attached later.
    AddButton(L"btnProxy", "Ustawienia", 158, 46, 94, 24, [this] {
        if (dialog_) dialog_->btnProxyClick();
    });
    AddLabel(nullptr, "Protokół aktualizacji:", 12, 72, 118, 20, SS_LEFTNOWORDWRAP);
    rbHTTP_ = AddRadio(L"rbHTTP", "HTTP", 130, 70, 62, 20, true);
    rbFTP_ = AddRadio(L"rbFTP", "FTP", 194, 70, 62, 20, false);
    AddLabel(nullptr, "Serwer aktualizacji:", 12, 94, 118, 20, SS_LEFTNOWORDWRAP);
    // firstOfGroup starts a second radio group here, so clicking a server never unchecks HTTP or
    // FTP.
    rbSrv1_ = AddRadio(L"rbSrv1", "Serwer1", 130, 92, 62, 20, true);
    rbSrv2_ = AddRadio(L"rbSrv2", "Serwer2", 194, 92, 62, 20, false);
    SetChecked(rbSrv1_, true);
    // The server choice is shown, not changed.
    ::EnableWindow(rbSrv1_, FALSE);
    ::EnableWindow(rbSrv2_, FALSE);
    AddGroup(" Zadanie ", 8, 124, 125, 54);
    AddButton(L"btnZadanie", "Ustawienia zadania", 10, 146, 121, 24, [this] {
        if (dialog_) dialog_->btnZadanieClick();
    });
    AddGroup(" Moduły ", 137, 124, 125, 54);
    AddButton(L"btnDirectory", "Ustawienia modułów", 139, 146, 121, 24, [this] {
        if (dialog_) dialog_->btnDirectoryClick();
    });
    // As the default button, it is the one Enter presses, through Form's DM_GETDEFID answer.
    AddButton(
        L"btnZapisz", "&Zapisz", 104, 188, 75, 26,
        [this] {
            if (dialog_) dialog_->btnZapiszClick();
        },
        true);
    // Cancel takes the same path as the close box and Escape.
    AddButton(L"btnAnuluj", "&Anuluj", 187, 188, 75, 26, [this] { OnCloseBox(); });
}

// BM_SETCHECK does not clear a radio's partner, so each pair is set explicitly: rbFTP false checks
// HTTP and unchecks FTP.
void TConfigForm::SetControls(const ConfigFormControls& c) {
    SetChecked(cbDeleteFiles_, c.cbDeleteFiles);
    SetChecked(cbProxy_, c.cbProxy);
    SetChecked(rbHTTP_, !c.rbFTP);
    SetChecked(rbFTP_, c.rbFTP);
    SetChecked(rbSrv1_, c.rbSrv1);
    SetChecked(rbSrv2_, !c.rbSrv1);
}

// Only one button of each pair is read; its partner is taken as the opposite, which matches
// SetControls.
ConfigFormControls TConfigForm::Controls() const {
    ConfigFormControls c;
    c.cbDeleteFiles = Form::Checked(cbDeleteFiles_);
    c.cbProxy = Form::Checked(cbProxy_);
    c.rbFTP = Form::Checked(rbFTP_);
    c.rbSrv1 = Form::Checked(rbSrv1_);
    return c;
}

// dialog_ is valid only for the modal loop. It is cleared on return, and that includes a dialog
// set earlier by Attach.
void TConfigForm::ShowModal(ConfigDialog& dialog) {
    dialog_ = &dialog;
    Form::ShowModal(owner_);
    dialog_ = nullptr;
}

// With a dialog attached, the dialog decides whether and how to close; without one, the form just
// hides.
void TConfigForm::OnCloseBox() {
    if (dialog_)
        dialog_->CancelClick();
    else
        Form::Close();
}

// ---- TProxyForm ------------------------------------------------------------------------------

TProxyForm::TProxyForm(HWND centreOn)
    : Form(Layout(L"Ustawienia serwera proxy", 271, 200, centreOn)), owner_(centreOn) {
    AddGroup(" Ustawienia proxy ", 8, 4, 255, 152);
    // Each label sits 3 units below its edit's top, at a fixed x, and the lambda returns the
    // edit's handle.
    auto field = [this](const wchar_t* name, const char* caption, int y, int width,
                        bool password = false) {
        AddLabel(nullptr, caption, 18, y + 3, 118, 20);
        return AddEdit(name, 136, y, width, 22, password);
    };
    edtAdres_ = field(L"edtAdres", "Adres serwera:", 22, 117);
    edtPort_ = field(L"edtPort", "Port:", 48, 60);
    // This check box has a click handler, so the dialog can react to it, for example through
    // SetCredentialsEnabled.
    cbAutoryzacja_ = AddCheckBox(L"cbAutoryzacja", "Autoryzacja", 18, 74, 200, 20, [this] {
        if (dialog_) dialog_->cbAutoryzacjaClick();
    });
    edtNazwa_ = field(L"edtNazwa", "Nazwa użytkownika:", 98, 117);
    // A password edit shows "*" for each character.
    edtHaslo_ = field(L"edtHaslo", "Hasło:", 124, 117, true);
    AddButton(
        L"btnZapisz", "&Zapisz", 106, 166, 75, 26,
        [this] {
            if (dialog_) dialog_->btnZapiszClick();
        },
        true);
    AddButton(L"Button2", "&Anuluj", 188, 166, 75, 26, [this] { OnCloseBox(); });
}

void TProxyForm::SetControls(const ProxyFormControls& c) {
    SetText(edtAdres_, c.edtAdres);
    SetText(edtPort_, c.edtPort);
    SetChecked(cbAutoryzacja_, c.cbAutoryzacja);
    SetText(edtNazwa_, c.edtNazwa);
    SetText(edtHaslo_, c.edtHaslo);
}

ProxyFormControls TProxyForm::Controls() const {
    ProxyFormControls c;
    c.edtAdres = GetText(edtAdres_);
    c.edtPort = GetText(edtPort_);
    c.cbAutoryzacja = Form::Checked(cbAutoryzacja_);
    c.edtNazwa = GetText(edtNazwa_);
    c.edtHaslo = GetText(edtHaslo_);
    return c;
}

// Only the user-name and password edits are switched; the address and port edits stay as they are.
void TProxyForm::SetCredentialsEnabled(bool enabled) {
    ::EnableWindow(edtNazwa_, enabled);
    ::EnableWindow(edtHaslo_, enabled);
}

void TProxyForm::ShowModal(ProxyDialog& dialog) {
    dialog_ = &dialog;
    Form::ShowModal(owner_);
    dialog_ = nullptr;
}

void TProxyForm::OnCloseBox() {
    if (dialog_)
        dialog_->CancelClick();
    else
        Form::Close();
}

// ---- TModulForm ------------------------------------------------------------------------------

TModulForm::TModulForm() : Form(Layout(L"Ustawienia modułów", 290, 182, nullptr)) {
    AddLabel(L"Label1",
             "Wybierz moduły do aktualizacji.\n(kliknij dwukrotnie nazwę aby ustawić katalog "
             "modułu)",
             4, 2, 282, 42, SS_CENTER);
    // A report-style list view with one column, no header and single selection serves as the check
    // list.
    list_ =
        AddControl(L"CheckListBox1", WC_LISTVIEWW,
                   WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                   WS_EX_CLIENTEDGE, 8, 46, 274, 96);
    // LVS_EX_CHECKBOXES draws each item's check box as a state image, which OnMessage watches.
    ListView_SetExtendedListViewStyle(list_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // The column width goes to the list view in pixels, so it is scaled here: at 144 dpi it
    // becomes 375.
    column.cx = Scale(250);
    ListView_InsertColumn(list_, 0, &column);
    AddButton(
        L"Button1", "&OK", 126, 150, 75, 26,
        [this] {
            if (dialog_) dialog_->OkClick();
        },
        true);
    AddButton(L"Button2", "&Anuluj", 207, 150, 75, 26, [this] { OnCloseBox(); });
}

// settingCheck_ is raised around the insertion and the check, so that the LVN_ITEMCHANGED these
// cause is not reported to the dialog as a user's click. Each new item is appended at the end.
void TModulForm::AddItem(const std::string& name, bool checked) {
    settingCheck_ = true;
    std::wstring text = platform::win32::Wide(name);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list_);
    item.pszText = text.data();
    const int index = ListView_InsertItem(list_, &item);
    ListView_SetCheckState(list_, index, checked);
    settingCheck_ = false;
}

void TModulForm::SetChecked(int index, bool checked) {
    settingCheck_ = true;
    ListView_SetCheckState(list_, index, checked);
    settingCheck_ = false;
}

bool TModulForm::Checked(int index) const {
    return ListView_GetCheckState(list_, index) != 0;
}

// This is the first selected item, or -1 when none is selected.
int TModulForm::ItemIndex() const {
    return ListView_GetNextItem(list_, -1, LVNI_SELECTED);
}

void TModulForm::ShowModal(ModulDialog& dialog) {
    dialog_ = &dialog;
    Form::ShowModal(nullptr);
    dialog_ = nullptr;
}

void TModulForm::OnCloseBox() {
    if (dialog_)
        dialog_->CancelClick();
    else
        Form::Close();
}

// Only notifications from the list are handled, and only while a dialog is attached; everything
// else takes Form's default path.
bool TModulForm::OnMessage(UINT message, WPARAM, LPARAM l, LRESULT& result) {
    if (message != WM_NOTIFY) return false;
    const auto* header = reinterpret_cast<const NMHDR*>(l);
    if (header->hwndFrom != list_ || !dialog_) return false;
    // Selecting the item first lets the dialog find it through ItemIndex.
    auto select = [this](int index) {
        ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    };
    if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(l);
        // A change of the check box: the state image's bits.
        const bool checkChanged = (change->uChanged & LVIF_STATE) &&
                                  ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK);
        // A change that starts from no state image (old bits 0) is the check box being first
        // attached to an item and is ignored. A click turns one existing image into another and is
        // reported.
        if (checkChanged && !settingCheck_ && (change->uOldState & LVIS_STATEIMAGEMASK)) {
            // The toggled line is the selected one, as with a click on its box.
            select(change->iItem);
            dialog_->CheckListBox1ClickCheck();
        }
        // Returning true with result 0 marks the notification as handled.
        result = 0;
        return true;
    }
    if (header->code == NM_DBLCLK) {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(l);
        // A double click on empty space gives iItem -1 and is ignored.
        if (activate->iItem >= 0) {
            select(activate->iItem);
            dialog_->CheckListBox1DblClick();
        }
        result = 0;
        return true;
    }
    return false;
}

}  // namespace vantorell::winui
