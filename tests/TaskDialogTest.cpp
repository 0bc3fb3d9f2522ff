// The task settings dialog's behaviour without a screen: a recording window over the real cron.d
// store in a scratch folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "scheduler/TaskDialog.h"
#include "tests/support/TaskRig.h"

namespace vantorell {
namespace {

using test::TaskRig;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A window that keeps its controls' texts, runs the change rules on every change of the time
// texts as the spin edits do, and answers input boxes from a queue (nullopt: cancelled).
class FakeTaskView : public ITaskFormView {
public:
    // Each InputBox call is kept here in call order, so a test can check what was asked, with
    // which preset, and whether the text was masked.
    struct Prompt {
        std::string caption, prompt, preset;
        bool masked;
    };
    // operator[] inserts false for a bit that was never set, so any day box the dialog never
    // touched reads as unchecked.
    std::map<std::uint16_t, bool> days;
    std::string hour, minute, user, password;
    // A test must queue exactly as many answers as it expects boxes. One box too many throws in
    // InputBox.
    std::deque<std::optional<std::string>> answers;
    std::vector<Prompt> prompts;
    // This stays null until ShowModal. The dialog's constructor only receives the window, so while
    // FormCreate fills the fields, SetHourText and SetMinuteText change the text without running
    // the change rules.
    TaskDialog* form = nullptr;
    bool closed = false;

    bool DayChecked(std::uint16_t bit) override { return days[bit]; }
    void SetDayChecked(std::uint16_t bit, bool checked) override { days[bit] = checked; }
    std::string HourText() override { return hour; }
    void SetHourText(const std::string& text) override {
        // The equal-text return ends the recursion. A change rule that rewrites the text, such as
        // "24" to "00", calls back into this setter, and the second pass finds the text unchanged.
        if (text == hour) return;
        hour = text;
        // seGodzinaChange reads the hour back through HourText and may write a corrected text
        // through SetHourText, which re-enters here.
        if (form) form->seGodzinaChange();
    }
    std::string MinuteText() override { return minute; }
    void SetMinuteText(const std::string& text) override {
        if (text == minute) return;
        minute = text;
        if (form) form->seMinutyChange();
    }
    std::string UserText() override { return user; }
    void SetUserText(const std::string& text) override { user = text; }
    std::string PasswordText() override { return password; }
    void SetPasswordText(const std::string& text) override { password = text; }
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& preset, bool masked) override {
        prompts.push_back({caption, prompt, preset, masked});
        // An unexpected box throws logic_error, which fails the test with the prompt's text in the
        // message. No answer is invented for it.
        if (answers.empty()) throw std::logic_error("unexpected input box: " + prompt);
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // ShowModal only records the dialog and returns at once, so each test presses the dialog's
    // buttons itself afterwards.
    void ShowModal(TaskDialog& shown) override { form = &shown; }
    void Close() override { closed = true; }

    void ArrowUp(bool onHour) { Step(onHour, +1); }
    void ArrowDown(bool onHour) { Step(onHour, -1); }
    std::vector<std::string> PromptTexts() const {
        std::vector<std::string> out;
        for (const auto& p : prompts) out.push_back(p.prompt);
        return out;
    }

private:
    // SpinEditStep only adds the steps to the number. The wrap comes from the change rules that
    // the setter runs. For example, "23" stepped up becomes "24", which the hour rule turns into
    // "00", just as a typed "24" would.
    void Step(bool onHour, int steps) {
        onHour ? SetHourText(SpinEditStep(hour, steps))
               : SetMinuteText(SpinEditStep(minute, steps));
    }
};

// The dialog opened on the rig, as the settings dialog opens it.
struct Dialog {
    // The form is built after the view because members initialise in declaration order, and view
    // is declared first. FormCreate runs before ShowModal sets view.form, so the initial filling
    // runs no change rules.
    explicit Dialog(TaskRig& rig) : form(rig.scheduler, view, rig.view, rig.program) {
        form.FormCreate();
        view.ShowModal(form);
    }
    FakeTaskView view;
    TaskDialog form;
};

// Two day bits joined into one mask, as AddTask takes them. In the cron line they appear as "1,5".
constexpr std::uint16_t kMonFri = platform::TASK_MONDAY | platform::TASK_FRIDAY;

TEST(TaskForm, WithoutAJob) {
    TaskRig rig;
    Dialog dialog(rig);
    EXPECT_EQ(dialog.view.hour, "00");
    EXPECT_EQ(dialog.view.minute, "00");
    // With no job, the user field holds the rig's computer prefix followed by a backslash, with an
    // empty user part.
    EXPECT_EQ(dialog.view.user, "PC01\\");
    EXPECT_EQ(dialog.view.password, "");
    for (const DayBox& box : kDayBoxes) EXPECT_FALSE(dialog.view.days[box.bit]) << box.name;
    EXPECT_THAT(rig.view.messages, IsEmpty());
}

TEST(TaskForm, ShowsTheExistingJob) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "x"), 0);
    Dialog dialog(rig);
    // The existing job's hour reads back unpadded as "6", unlike the "00" shown when no job
    // exists. The password is never read back.
    EXPECT_EQ(dialog.view.hour, "6");
    EXPECT_EQ(dialog.view.minute, "30");
    EXPECT_EQ(dialog.view.user, "PC01\\jan");
    EXPECT_EQ(dialog.view.password, "");
    for (const DayBox& box : kDayBoxes)
        EXPECT_EQ(dialog.view.days[box.bit],
                  box.bit == platform::TASK_MONDAY || box.bit == platform::TASK_FRIDAY)
            << box.name;
}

TEST(TaskForm, JobThatCannotBeOpenedShowsTheCodeAndTheLastReading) {
    TaskRig rig;
    // A job file whose line is not one the store wrote, so opening it fails with the shown error
    // code.
    test::WriteFile(rig.JobPath(), "0 3 * * 1 root /bin/true\n");
    Dialog dialog(rig);
    EXPECT_THAT(rig.view.MessageTexts(),
                ElementsAre("Error in SchedulingAgent.Activate.Error Code :8007000D"));
    // No reading yet in this run: empty account, 0, 0, no day.
    EXPECT_EQ(dialog.view.user, "");
    // Here the zeros of the empty reading show as "0", not the "00" of a missing job.
    EXPECT_EQ(dialog.view.hour, "0");
    EXPECT_EQ(dialog.view.minute, "0");
    for (const DayBox& box : kDayBoxes) EXPECT_FALSE(dialog.view.days[box.bit]) << box.name;
}

TEST(TaskForm, TimeFieldsWrapAround) {
    TaskRig rig;
    Dialog dialog(rig);
    FakeTaskView& v = dialog.view;
    struct Move {
        bool onHour;
        const char* from;
        int steps;  // 0: the text is typed in
        const char* shown;
    };
    // The table shows the rules. Hour "24" wraps to "00" and "-1" to "23"; minute "60" wraps to
    // "00" and "-1" to "59". Values further out ("25", "61"), texts with a leading zero ("024")
    // and empty text are left as given.
    const Move moves[] = {
        {true, "23", +1, "00"},   {true, "00", -1, "23"},  {true, "00", +1, "1"},
        {false, "59", +1, "00"},  {false, "00", -1, "59"}, {false, "00", +1, "1"},
        {true, "24", 0, "00"},    {true, "-1", 0, "23"},   {true, "024", 0, "024"},
        {true, "25", 0, "25"},    {false, "60", 0, "00"},  {false, "-1", 0, "59"},
        {false, "060", 0, "060"}, {false, "61", 0, "61"},  {true, "", 0, ""},
    };
    for (const Move& m : moves) {
        // Plain assignment skips the change rules, so every move starts from "7" in both fields.
        v.hour = v.minute = "7";
        m.onHour ? v.SetHourText(m.from) : v.SetMinuteText(m.from);
        if (m.steps > 0) v.ArrowUp(m.onHour);
        if (m.steps < 0) v.ArrowDown(m.onHour);
        EXPECT_EQ(m.onHour ? v.hour : v.minute, m.shown)
            << (m.onHour ? "hour " : "minute ") << m.from << " " << m.steps;
        // The other field must still read "7": the rules of one field never touch the other.
        EXPECT_EQ(m.onHour ? v.minute : v.hour, "7");
    }
    // A text that is no number steps from 0.
    EXPECT_EQ(SpinEditStep("abc", 1), "1");
    // SpinEditStep does not wrap by itself. "" steps from 0 to "-1", and only the minute or hour
    // rule would turn that into "59" or "23".
    EXPECT_EQ(SpinEditStep("", -1), "-1");
}

TEST(TaskForm, OkAsksForTheUserUntilOneIsGivenThenForThePassword) {
    TaskRig rig;
    Dialog dialog(rig);
    FakeTaskView& v = dialog.view;
    v.days[platform::TASK_MONDAY] = v.days[platform::TASK_FRIDAY] = true;
    v.SetHourText("6");
    v.SetMinuteText("30");
    // The user part of "PC01\" is empty; a cancelled box gives its preset back, so it comes again.
    v.answers = {std::nullopt, std::string("PC01\\"), std::string("PC01\\jan"),
                 std::nullopt, std::string(""),       std::string("tajne")};
    dialog.form.btnOkClick();

    // The user is asked three times: cancel returns the preset, whose user part is empty; "PC01\"
    // is also empty; "PC01\jan" is accepted. The password is then asked three times: cancel, "",
    // then "tajne". Each box keeps the same preset.
    ASSERT_EQ(v.prompts.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.prompts[i].caption, "Podaj użytkownika...");
        EXPECT_EQ(v.prompts[i].prompt, "Proszę podać nazwę użytkownika:");
        EXPECT_EQ(v.prompts[i].preset, "PC01\\");
        EXPECT_FALSE(v.prompts[i].masked);
    }
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(v.prompts[i].caption, "Podaj hasło...");
        // The password prompt names only the user part after the backslash, not the computer
        // prefix.
        EXPECT_EQ(v.prompts[i].prompt, "Proszę podać hasło dla użytkownika \"jan\":");
        EXPECT_EQ(v.prompts[i].preset, "");
        EXPECT_TRUE(v.prompts[i].masked);
    }
    EXPECT_EQ(v.user, "PC01\\jan");
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("Zadanie dodano pomyślnie!"));
    EXPECT_EQ(rig.view.messages[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(v.closed);
    // In the cron line the minute comes first, then the hour and the days as "1,5". The account
    // appears without its computer prefix, followed by a command that changes into the program's
    // folder and runs it with "task".
    EXPECT_EQ(rig.LastLine(),
              "30 6 * * 1,5 jan cd '/opt/vantorell/' && '/opt/vantorell/Vantorell.exe' task");
}

TEST(TaskForm, AccountWithoutBackslashAndNoDay) {
    TaskRig rig;
    Dialog dialog(rig);
    dialog.view.user = "jan";
    dialog.view.password = "x";
    dialog.form.btnOkClick();
    // A user without a backslash and a non-empty password need no input box.
    EXPECT_THAT(dialog.view.prompts, IsEmpty());
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("Zadanie dodano pomyślnie!"));
    // The dialog makes no check of the days: the job is saved with 0 and never runs.
    EXPECT_EQ(rig.LastLine(), "# No day is chosen: the job does not run.");
    // ReadTask reloads the stored job, so the fields show what the store actually kept: user
    // "jan", days 0 and hour 0.
    rig.scheduler.ReadTask();
    EXPECT_EQ(rig.scheduler.TaskUser, "jan");
    EXPECT_EQ(rig.scheduler.TaskDays, 0);
    EXPECT_EQ(rig.scheduler.TaskHour, 0);
}

TEST(TaskForm, OkWhileTheJobExistsDeletesItAndAgainCreatesIt) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "x"), 0);
    {
        Dialog dialog(rig);
        dialog.view.password = "x";
        dialog.form.btnOkClick();
        EXPECT_TRUE(dialog.view.closed);
    }
    // The dialog still closes here, yet the add after the delete reports an error and leaves no
    // job behind. A second dialog on the now empty store then adds the job.
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("Wystąpił błąd podczas dodawania zadania!"));
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(rig.JobExists());

    rig.view.messages.clear();
    Dialog again(rig);  // no job now: 00:00, no day, the computer prefix
    again.view.user = "PC01\\jan";
    // Sunday appears as day 0 in the cron line.
    again.view.days[platform::TASK_SUNDAY] = true;
    again.view.password = "x";
    again.form.btnOkClick();
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("Zadanie dodano pomyślnie!"));
    EXPECT_EQ(rig.LastLine(),
              "0 0 * * 0 jan cd '/opt/vantorell/' && '/opt/vantorell/Vantorell.exe' task");
}

TEST(TaskForm, RefusedAccountShowsTheErrorAndSavesNothing) {
    TaskRig rig;
    Dialog dialog(rig);
    // An account with a semicolon and a command after the user part is refused. Nothing is
    // written, and the dialog still closes.
    dialog.view.user = "PC01\\jan; rm -rf ~";
    dialog.view.password = "x";
    dialog.form.btnOkClick();
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("Wystąpił błąd podczas dodawania zadania!"));
    EXPECT_TRUE(dialog.view.closed);
    EXPECT_FALSE(rig.JobExists());
}

TEST(TaskForm, TimeThatIsNoNumberKeepsTheDialogOpen) {
    TaskRig rig;
    Dialog dialog(rig);
    dialog.view.user = "jan";
    dialog.view.password = "x";
    dialog.view.hour = "";
    dialog.form.btnOkClick();
    // An empty hour fails the integer conversion. The message quotes the text, and the dialog
    // stays open with nothing saved.
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("'' nie jest poprawną liczbą całkowitą"));
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(dialog.view.closed);
    EXPECT_FALSE(rig.JobExists());
}

TEST(TaskForm, DeleteAsksFirst) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "x"), 0);
    Dialog dialog(rig);
    // The question comes first with Yes and No buttons. A No leaves the job, the open dialog and
    // its fields as they were.
    rig.view.answers = {MsgResult::No};
    dialog.form.btnDeleteClick();
    EXPECT_THAT(rig.view.MessageTexts(), ElementsAre("Na pewno chcesz usunąć zadanie?"));
    EXPECT_EQ(rig.view.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(rig.JobExists());
    EXPECT_FALSE(dialog.view.closed);
    EXPECT_EQ(dialog.view.hour, "6");

    rig.view.answers = {MsgResult::Yes};
    dialog.form.btnDeleteClick();
    EXPECT_FALSE(rig.JobExists());
    EXPECT_TRUE(dialog.view.closed);
    // A Yes deletes the job and closes the dialog without a second message.
    EXPECT_EQ(rig.view.messages.size(), 2u);  // no further message

    // Without a job, Yes closes all the same.
    Dialog empty(rig);
    rig.view.answers = {MsgResult::Yes};
    empty.form.btnDeleteClick();
    EXPECT_TRUE(empty.view.closed);
}

TEST(TaskForm, CancelSavesNothing) {
    TaskRig rig;
    Dialog dialog(rig);
    dialog.view.days[platform::TASK_MONDAY] = true;
    dialog.view.user = "PC01\\jan";
    // Cancel discards the changed day and account: no job and no message.
    dialog.form.CancelClick();
    EXPECT_TRUE(dialog.view.closed);
    EXPECT_FALSE(rig.JobExists());
    EXPECT_THAT(rig.view.messages, IsEmpty());
}

}  // namespace
}  // namespace vantorell
