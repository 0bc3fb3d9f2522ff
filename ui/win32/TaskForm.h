// The task settings dialog "Ustawienia zadania..." as a Win32 window: shows the controls and
// forwards their events to the dialog's logic (scheduler/TaskDialog.h).
#pragma once

#include <map>

#include "scheduler/TaskDialog.h"
#include "ui/win32/Form.h"

namespace vantorell {
struct RunContext;
}

namespace vantorell::winui {

class TTaskForma : public Form, public ITaskFormView {
public:
    explicit TTaskForma(HWND centreOn);

    // Opens the dialog for one use, as the settings dialog's "Ustawienia zadania" does.
    static void Execute(RunContext& run, HWND centreOn);

    bool DayChecked(std::uint16_t bit) override;
    void SetDayChecked(std::uint16_t bit, bool checked) override;
    std::string HourText() override;
    void SetHourText(const std::string& text) override;
    std::string MinuteText() override;
    void SetMinuteText(const std::string& text) override;
    std::string UserText() override;
    void SetUserText(const std::string& text) override;
    std::string PasswordText() override;
    void SetPasswordText(const std::string& text) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& preset, bool masked) override;
    void ShowModal(::vantorell::TaskDialog& form) override;
    void Close() override { Form::Close(); }
    // Forwards the controls' events to form without running the window.
    void Attach(::vantorell::TaskDialog& form) { form_ = &form; }

protected:
    void OnCloseBox() override;
    bool OnMessage(UINT message, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    HWND owner_;
    ::vantorell::TaskDialog* form_ = nullptr;
    std::map<std::uint16_t, HWND> days_;
    HWND seGodzina_, seMinuty_, upGodzina_, upMinuty_, edtUser_, edtPass_;
};

}  // namespace vantorell::winui
