/*
 * Holds the logic of the weekly job's settings dialog. FormCreate fills the view from the
 * scheduler's last reading, and the change handlers wrap the time fields around. OK gathers the
 * checked days, "hour:minute", the user and the password into one AddTask call, and any nonzero
 * result removes the job file. ShowTaskDialog calls FormCreate before ShowModal, so the window
 * opens already filled.
 */
#include "scheduler/TaskDialog.h"

#include <climits>
#include <stdexcept>

#include "base/Text.h"
#include "run/RunContext.h"

namespace vantorell {

// Text that is not a number, or that lies outside the int range, counts as 0. For example, " 7 "
// with -1 gives "6", and "abc" with +1 gives "1". The sum is formed in long long, so 23 + 1 gives
// "24", which seGodzinaChange then wraps.
std::string SpinEditStep(const std::string& text, int steps) {
    long long value = 0;
    if (!ToInt64(Trim(text), value) || value < INT_MIN || value > INT_MAX) value = 0;
    return std::to_string(value + steps);
}

// For example, "PC01\jan" gives "jan", while "PC01\" gives "", which keeps btnOkClick asking for a
// user.
std::string UserPart(const std::string& account) {
    const std::size_t slash = account.find('\\');
    return slash == std::string::npos ? account : account.substr(slash + 1);
}

void TaskDialog::FormCreate() {
    // The prefix stays in the field only when there is no job; otherwise the job's account
    // replaces it.
    view_.SetUserText(scheduler_.GetComputerPrefix());
    if (scheduler_.JobExists()) {
        // When the job cannot be opened, the fields show the last reading of this program run.
        scheduler_.ReadTask();
        view_.SetUserText(scheduler_.TaskUser);
        view_.SetHourText(std::to_string(scheduler_.TaskHour));
        view_.SetMinuteText(std::to_string(scheduler_.TaskMinute));
        for (const DayBox& box : kDayBoxes)
            if (scheduler_.TaskDays & box.bit) view_.SetDayChecked(box.bit, true);
    } else {
        // A new job starts at midnight with no day checked.
        view_.SetHourText("00");
        view_.SetMinuteText("00");
    }
}

// Whole texts only: "024" or "25" stay as they are.
void TaskDialog::seGodzinaChange() {
    // A spin step past either end yields these texts, so 23 → "24" becomes "00" and 0 → "-1"
    // becomes "23".
    if (view_.HourText() == "24") view_.SetHourText("00");
    if (view_.HourText() == "-1") view_.SetHourText("23");
}

void TaskDialog::seMinutyChange() {
    if (view_.MinuteText() == "60") view_.SetMinuteText("00");
    if (view_.MinuteText() == "-1") view_.SetMinuteText("59");
}

void TaskDialog::btnOkClick() {
    std::uint16_t days = 0;
    for (const DayBox& box : kDayBoxes)
        if (view_.DayChecked(box.bit)) days = static_cast<std::uint16_t>(days | box.bit);
    // This text is passed unchecked, so "7:5" or a non-number reaches AddTask, which parses it and
    // may throw.
    const std::string time = view_.HourText() + ":" + view_.MinuteText();

    // A cancelled box gives its preset answer back, so the question comes again.
    while (UserPart(view_.UserText()).empty()) {
        const std::string preset = scheduler_.GetComputerPrefix();
        view_.SetUserText(
            view_.InputBox("Podaj użytkownika...", "Proszę podać nazwę użytkownika:", preset, false)
                .value_or(preset));
    }
    // Cancel gives "", so this box repeats until a password is typed.
    while (view_.PasswordText().empty()) {
        view_.SetPasswordText(view_
                                  .InputBox("Podaj hasło...",
                                            "Proszę podać hasło dla użytkownika \"" +
                                                UserPart(view_.UserText()) + "\":",
                                            "", true)
                                  .value_or(""));
    }

    int result = 0;
    try {
        result =
            scheduler_.AddTask(programFile_, time, days, view_.UserText(), view_.PasswordText());
    } catch (const ConversionError& error) {
        // Nothing was saved; the user can mend the time.
        messages_.ShowMessage(error.what(), MsgIcon::Error, MsgButtons::Ok);
        // The window stays open with every field as it was.
        return;
    }
    // Any other result, including the code for an existing job, deletes the job file before the
    // error box.
    if (result == 0) {
        messages_.ShowMessage("Zadanie dodano pomyślnie!", MsgIcon::Question, MsgButtons::Ok);
    } else {
        scheduler_.DeleteJob();
        messages_.ShowMessage("Wystąpił błąd podczas dodawania zadania!", MsgIcon::Error,
                              MsgButtons::Ok);
    }
    // Closes after success and after failure alike.
    view_.Close();
}

void TaskDialog::btnDeleteClick() {
    if (messages_.ShowMessage("Na pewno chcesz usunąć zadanie?", MsgIcon::Question,
                              MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // The result of DeleteJob is not checked here, and the window closes either way.
    scheduler_.DeleteJob();
    view_.Close();
}

void TaskDialog::CancelClick() {
    view_.Close();
}

void ShowTaskDialog(TaskScheduler& scheduler, ITaskFormView& view, IView& messages,
                   const std::string& programFile) {
    TaskDialog form(scheduler, view, messages, programFile);
    form.FormCreate();
    view.ShowModal(form);
}

// Fails before anything is shown when the run lacks the scheduler, its message view or the
// environment that gives the program path.
void ShowTaskDialog(RunContext& run, ITaskFormView& view) {
    if (run.Scheduler == nullptr || run.view == nullptr || run.sys.env == nullptr)
        throw std::logic_error("ShowTaskDialog: the run has no job store, view or environment");
    ShowTaskDialog(*run.Scheduler, view, *run.view, run.sys.env->ProgramFile());
}

}  // namespace vantorell
