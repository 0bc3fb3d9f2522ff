// The task settings dialog "Ustawienia zadania...": the days, the start time and the account of
// the weekly job. OK creates the job, "&Usuń" removes it, "&Anuluj" leaves it as it is. The
// behaviour is here; a view shows the controls and forwards their events.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/View.h"
#include "scheduler/TaskScheduler.h"

namespace vantorell {

struct RunContext;

// The window's fixed texts.
inline constexpr char kTaskFormCaption[] = "Ustawienia zadania...";
inline constexpr char kTaskFormGroup[] = " Ustawienia zadania ";
inline constexpr char kTaskFormHourLabel[] = "Godzina:";
inline constexpr char kTaskFormTimeSeparator[] = ":";
inline constexpr char kTaskFormUserLabel[] = "Użytkownik:";
inline constexpr char kTaskFormPasswordLabel[] = "Hasło:";
inline constexpr char kTaskFormOk[] = "&OK";
inline constexpr char kTaskFormCancel[] = "&Anuluj";
inline constexpr char kTaskFormDelete[] = "&Usuń";

// The day boxes, top to bottom, with their days-of-week bits.
struct DayBox {
    const char* name;
    const char* caption;
    std::uint16_t bit;
};
inline constexpr std::array<DayBox, 7> kDayBoxes{{
    {"cbMon", "Poniedziałek", platform::TASK_MONDAY},
    {"cbTue", "Wtorek", platform::TASK_TUESDAY},
    {"cbWed", "Środa", platform::TASK_WEDNESDAY},
    {"cbThu", "Czwartek", platform::TASK_THURSDAY},
    {"cbFri", "Piątek", platform::TASK_FRIDAY},
    {"cbSat", "Sobota", platform::TASK_SATURDAY},
    {"cbSun", "Niedziela", platform::TASK_SUNDAY},
}};

// The text of a spin edit after its arrows moved it by steps (up is positive): its number moved
// by steps, as a plain decimal; a text that is no number counts as 0.
std::string SpinEditStep(const std::string& text, int steps);

// The user part of an account name: the text after its first "\", or the whole text.
std::string UserPart(const std::string& account);

class TaskDialog;

// What the dialog asks of its window.
class ITaskFormView {
public:
    virtual ~ITaskFormView() = default;
    virtual bool DayChecked(std::uint16_t bit) = 0;
    virtual void SetDayChecked(std::uint16_t bit, bool checked) = 0;
    virtual std::string HourText() = 0;  // seGodzina
    virtual void SetHourText(const std::string& text) = 0;
    virtual std::string MinuteText() = 0;  // seMinuty
    virtual void SetMinuteText(const std::string& text) = 0;
    virtual std::string UserText() = 0;  // edtUser
    virtual void SetUserText(const std::string& text) = 0;
    virtual std::string PasswordText() = 0;  // edtPass
    virtual void SetPasswordText(const std::string& text) = 0;
    // A modal input box with a preset answer; masked shows "*" for each typed character.
    // nullopt when it was cancelled.
    virtual std::optional<std::string> InputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& preset, bool masked) = 0;
    // Shows the window modally, forwarding its events to form, until Close.
    virtual void ShowModal(TaskDialog& form) = 0;
    virtual void Close() = 0;
};

// The dialog's behaviour; its window (TTaskForma in ui/qt/TaskForm.h) only shows the controls and
// forwards their events here.
class TaskDialog {
public:
    // programFile: the full path of the running program file, which the job starts.
    TaskDialog(TaskScheduler& scheduler, ITaskFormView& view, IView& messages,
               std::string programFile)
        : scheduler_(scheduler),
          view_(view),
          messages_(messages),
          programFile_(std::move(programFile)) {}

    void FormCreate();
    // Wrap-around of the time fields, on every change of their text.
    void seGodzinaChange();
    void seMinutyChange();
    void btnOkClick();
    void btnDeleteClick();
    // btnCancel "&Anuluj": closes without a change.
    void CancelClick();

private:
    TaskScheduler& scheduler_;
    ITaskFormView& view_;
    IView& messages_;
    std::string programFile_;
};

// Opens the dialog for one use: filled from the existing job, shown modally until it closes.
void ShowTaskDialog(TaskScheduler& scheduler, ITaskFormView& view, IView& messages,
                    const std::string& programFile);
// The same for the program's run: its scheduler, its message boxes and its program file.
void ShowTaskDialog(RunContext& run, ITaskFormView& view);

}  // namespace vantorell
