/*
 * Builds the task settings window and connects it to the dialog logic in TaskDialog. The
 * constructor lays out a group box, seven day check boxes, hour and minute edits with arrow
 * controls, user and password edits, and three buttons. Control events go to the TaskDialog held
 * in form_, which ShowModal sets for the modal run and Attach sets without one; while it is null,
 * those events do nothing. The view getters and setters read and write control texts as UTF-8
 * through GetText and SetText. Arrow clicks are caught in OnMessage and turned into text steps.
 */
#include "ui/win32/TaskForm.h"

// after <windows.h>
#include <commctrl.h>

#include "ui/win32/InputBox.h"
#include "ui/win32/SplashForm.h"

namespace vantorell::winui {

namespace {

Form::Options Layout(HWND centreOn) {
    Form::Options options;
    options.caption = L"Ustawienia zadania...";
    options.clientWidth = 300;
    options.clientHeight = 262;
    options.centreOn = centreOn;
    return options;
}

}  // namespace

TTaskForma::TTaskForma(HWND centreOn) : Form(Layout(centreOn)), owner_(centreOn) {
    AddGroup(kTaskFormGroup, 8, 4, 284, 214);
    // The day boxes' names, for the scripted clicks and the pictures.
    static const wchar_t* const kDayNames[] = {L"cbMon", L"cbTue", L"cbWed", L"cbThu",
                                               L"cbFri", L"cbSat", L"cbSun"};
    // Day i sits at y = 24 + 26*i, so the seventh box (i = 6) starts at 180 and ends at 200,
    // inside the group's 4..218. The boxes are stored by their bit rather than by index, so
    // DayChecked and SetDayChecked look them up by bit.
    for (std::size_t i = 0; i < kDayBoxes.size(); ++i)
        days_[kDayBoxes[i].bit] = AddCheckBox(kDayNames[i], kDayBoxes[i].caption, 18,
                                              24 + 26 * static_cast<int>(i), 106, 20);

    AddLabel(L"lblGodzina", kTaskFormHourLabel, 134, 26, 150, 18);
    // Each edit is 44 wide at x, and its arrows are 16 wide at x + 44: hour 134..194, separator at
    // 198, minutes from 208. An edit's change calls the given TaskDialog member only while a
    // dialog is attached.
    auto spin = [this](const wchar_t* name, int x, HWND& edit, HWND& arrows,
                       void (::vantorell::TaskDialog::*changed)()) {
        edit = AddEdit(name, x, 44, 44, 22, false, [this, changed] {
            if (form_) (form_->*changed)();
        });
        arrows = AddControl(nullptr, UPDOWN_CLASSW, UDS_ARROWKEYS | UDS_ALIGNRIGHT, 0, x + 44, 44,
                            16, 22);
        ::SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        ::SendMessageW(arrows, UDM_SETRANGE32, 0, 100);
    };
    spin(L"seGodzina", 134, seGodzina_, upGodzina_, &::vantorell::TaskDialog::seGodzinaChange);
    AddLabel(L"Label1", kTaskFormTimeSeparator, 198, 47, 8, 18);
    spin(L"seMinuty", 208, seMinuty_, upMinuty_, &::vantorell::TaskDialog::seMinutyChange);
    AddLabel(L"lblUser", kTaskFormUserLabel, 134, 80, 150, 18);
    edtUser_ = AddEdit(L"edtUser", 134, 98, 148, 22);
    AddLabel(L"lblPass", kTaskFormPasswordLabel, 134, 130, 150, 18);
    edtPass_ = AddEdit(L"edtPass", 134, 148, 148, 22, true);

    AddButton(
        L"btnOk", kTaskFormOk, 56, 228, 75, 26,
        [this] {
            if (form_) form_->btnOkClick();
        },
        true);
    // Cancel goes through OnCloseBox, so the button and the window's close box behave the same
    // way.
    AddButton(L"btnCancel", kTaskFormCancel, 137, 228, 75, 26, [this] { OnCloseBox(); });
    AddButton(L"btnDelete", kTaskFormDelete, 218, 228, 75, 26, [this] {
        if (form_) form_->btnDeleteClick();
    });
}

void TTaskForma::Execute(RunContext& run, HWND centreOn) {
    // The window lives only until Execute returns, so all work with it has to finish inside
    // ShowTaskDialog.
    TTaskForma window(centreOn);
    ShowTaskDialog(run, window);
}

bool TTaskForma::DayChecked(std::uint16_t bit) {
    // at() throws std::out_of_range for a bit that has no day box.
    return Form::Checked(days_.at(bit));
}

void TTaskForma::SetDayChecked(std::uint16_t bit, bool checked) {
    Form::SetChecked(days_.at(bit), checked);
}

std::string TTaskForma::HourText() {
    return GetText(seGodzina_);
}

void TTaskForma::SetHourText(const std::string& text) {
    SetText(seGodzina_, text);
}

std::string TTaskForma::MinuteText() {
    return GetText(seMinuty_);
}

void TTaskForma::SetMinuteText(const std::string& text) {
    SetText(seMinuty_, text);
}

std::string TTaskForma::UserText() {
    return GetText(edtUser_);
}

void TTaskForma::SetUserText(const std::string& text) {
    SetText(edtUser_, text);
}

std::string TTaskForma::PasswordText() {
    return GetText(edtPass_);
}

void TTaskForma::SetPasswordText(const std::string& text) {
    SetText(edtPass_, text);
}

std::optional<std::string> TTaskForma::InputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& preset, bool masked) {
    return winui::InputBox(Handle(), caption, prompt, preset, masked);
}

void TTaskForma::ShowModal(::vantorell::TaskDialog& form) {
    // form_ is set only for the modal run and cleared afterwards, so later control events are
    // ignored unless Attach is used.
    form_ = &form;
    Form::ShowModal(owner_);
    form_ = nullptr;
}

void TTaskForma::OnCloseBox() {
    // With no dialog attached, the close box simply closes the window; otherwise the dialog's
    // Cancel handling decides.
    if (form_)
        form_->CancelClick();
    else
        Form::Close();
}

bool TTaskForma::OnMessage(UINT message, WPARAM, LPARAM l, LRESULT& result) {
    if (message != WM_NOTIFY) return false;
    const auto* header = reinterpret_cast<const NMHDR*>(l);
    if (header->code != UDN_DELTAPOS) return false;
    // The arrows move the number of the text, without bounds of their own; the text's change
    // then applies the wrap-around.
    const auto* delta = reinterpret_cast<const NMUPDOWN*>(l);
    HWND edit = header->hwndFrom == upGodzina_  ? seGodzina_
                : header->hwndFrom == upMinuty_ ? seMinuty_
                                                : nullptr;
    if (!edit) return false;
    // The edit's current text and the arrow's delta (for example +1 for the up arrow) give the new
    // text, and setting it fires the edit's change handler.
    SetText(edit, SpinEditStep(GetText(edit), delta->iDelta));
    // A nonzero answer to UDN_DELTAPOS cancels the arrow control's own position change.
    result = 1;  // the control keeps no position of its own
    return true;
}

}  // namespace vantorell::winui
