// The Qt window of the task settings dialog, offscreen: its controls and texts, the spin edits,
// and the clicks it forwards to the dialog's logic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>

#include "tests/support/TaskRig.h"
#include "ui/qt/QtView.h"
#include "ui/qt/TaskForm.h"

namespace vantorell::qt {
namespace {

using test::TaskRig;
using ::testing::ElementsAre;

// Key presses as the keyboard sends them.
void Press(QWidget* widget, int key, const QString& text = {}) {
    // sendEvent delivers synchronously, so the widget's handlers have run by the time Press
    // returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void Type(QWidget* widget, const QString& text) {
    // This only works for digits: digitValue maps '0' to '9' onto the key codes Key_0 to Key_9.
    for (QChar c : text) Press(widget, Qt::Key_0 + c.digitValue(), QString(c));
}

std::string Text(const QWidget* widget) {
    // Only labels and buttons have a text here. Any other widget gives an empty string, which then
    // fails the comparison.
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().toStdString();
    return {};
}

TEST(QtTaskForm, ControlsAndTexts) {
    TTaskForma window;
    EXPECT_EQ(window.windowTitle().toStdString(), "Ustawienia zadania...");
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    auto* group = window.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    // The group title has a blank at each end. An "&" in a button's text marks its keyboard
    // accelerator.
    EXPECT_EQ(group->title().toStdString(), " Ustawienia zadania ");

    const std::pair<const char*, const char*> texts[] = {
        {"cbMon", "Poniedziałek"},  {"cbTue", "Wtorek"},        {"cbWed", "Środa"},
        {"cbThu", "Czwartek"},      {"cbFri", "Piątek"},        {"cbSat", "Sobota"},
        {"cbSun", "Niedziela"},     {"lblGodzina", "Godzina:"}, {"Label1", ":"},
        {"lblUser", "Użytkownik:"}, {"lblPass", "Hasło:"},      {"btnOk", "&OK"},
        {"btnCancel", "&Anuluj"},   {"btnDelete", "&Usuń"},
    };
    for (const auto& [name, text] : texts) {
        auto* widget = group->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_EQ(Text(widget), text) << name;
    }
    // At the start, OK is the default button and holds the focus, and the password field echoes
    // masked.
    EXPECT_TRUE(window.btnOk()->isDefault());
    EXPECT_EQ(window.focusWidget(), window.btnOk());
    EXPECT_EQ(window.edtPass()->echoMode(), QLineEdit::Password);

    // The days stand in one column, Monday at the top; the time to their right; the buttons in
    // a row, OK first, below the account.
    window.show();
    // processEvents lets the layout place the widgets before their positions are read.
    QApplication::processEvents();
    // Each widget's top-left corner is mapped into window coordinates, so controls in different
    // layouts can be compared.
    auto at = [&](QWidget* widget) { return widget->mapTo(&window, QPoint(0, 0)); };
    // Each day box in kDayBoxes order sits below the previous one, at the same x.
    for (std::size_t i = 1; i < kDayBoxes.size(); ++i) {
        EXPECT_GT(at(window.DayBox(kDayBoxes[i].bit)).y(),
                  at(window.DayBox(kDayBoxes[i - 1].bit)).y());
        EXPECT_EQ(at(window.DayBox(kDayBoxes[i].bit)).x(),
                  at(window.DayBox(kDayBoxes[i - 1].bit)).x());
    }
    EXPECT_GT(at(window.seGodzina()).x(), at(window.DayBox(platform::TASK_MONDAY)).x());
    EXPECT_LT(at(window.seGodzina()).x(), at(window.seMinuty()).x());
    EXPECT_LT(at(window.edtUser()).y(), at(window.edtPass()).y());
    EXPECT_LT(at(window.edtPass()).y(), at(window.btnOk()).y());
    EXPECT_LT(at(window.btnOk()).x(), at(window.btnCancel()).x());
    EXPECT_LT(at(window.btnCancel()).x(), at(window.btnDelete()).x());
    EXPECT_EQ(at(window.btnOk()).y(), at(window.btnDelete()).y());
}

TEST(QtTaskForm, SpinEditsWrapOnArrowsAndTyping) {
    TaskRig rig;
    QtView messages;
    TTaskForma window;
    ::vantorell::TaskDialog form(rig.scheduler, window, messages, rig.program);
    form.FormCreate();
    window.Attach(form);
    // FormCreate filled the window and Attach linked it to the logic. The spin edits then follow
    // the same rules as the fake view: "00" down gives "23", up gives "00", and up again gives an
    // unpadded "1".
    EXPECT_EQ(window.seGodzina()->text().toStdString(), "00");
    EXPECT_EQ(window.seMinuty()->text().toStdString(), "00");
    EXPECT_EQ(window.edtUser()->text().toStdString(), "PC01\\");

    window.seGodzina()->stepDown();
    EXPECT_EQ(window.seGodzina()->text().toStdString(), "23");
    window.seGodzina()->stepUp();
    EXPECT_EQ(window.seGodzina()->text().toStdString(), "00");
    window.seGodzina()->stepUp();
    EXPECT_EQ(window.seGodzina()->text().toStdString(), "1");
    window.SetMinuteText("59");
    window.seMinuty()->stepUp();
    EXPECT_EQ(window.seMinuty()->text().toStdString(), "00");

    // Typed in: "24" turns into "00" at once, "024" stays.
    window.seGodzina()->setText("");
    // After "2" the text stays as typed. Adding "4" makes "24", which the hour rule turns into
    // "00" at once.
    Type(window.seGodzina(), "24");
    EXPECT_EQ(window.seGodzina()->text().toStdString(), "00");
    window.seGodzina()->setText("");
    Type(window.seGodzina(), "024");
    EXPECT_EQ(window.seGodzina()->text().toStdString(), "024");
    // The arrow key steps as the arrow button does.
    window.seMinuty()->setText("00");
    Press(window.seMinuty(), Qt::Key_Down);
    EXPECT_EQ(window.seMinuty()->text().toStdString(), "59");
}

TEST(QtTaskForm, ButtonsReachTheLogic) {
    TaskRig rig;
    {
        QtView messages;  // offscreen: every box takes its default answer
        TTaskForma window;
        ::vantorell::TaskDialog form(rig.scheduler, window, messages, rig.program);
        form.FormCreate();
        window.Attach(form);
        window.DayBox(platform::TASK_WEDNESDAY)->setChecked(true);
        window.seGodzina()->setText("5");
        window.seMinuty()->setText("7");
        window.edtUser()->setText("PC01\\jan");
        window.edtPass()->setText("tajne");
        // The click goes through the logic to the store. Wednesday at 5:07 becomes the cron line
        // "7 5 * * 3" below.
        window.btnOk()->click();
        EXPECT_TRUE(window.Closed());
    }
    EXPECT_EQ(rig.LastLine(),
              "7 5 * * 3 jan cd '/opt/vantorell/' && '/opt/vantorell/Vantorell.exe' task");

    {
        // "&Usuń": the question's default answer is No, so the job stays and the dialog too.
        QtView messages;
        TTaskForma window;
        ::vantorell::TaskDialog form(rig.scheduler, window, messages, rig.program);
        form.FormCreate();
        window.Attach(form);
        // A new window shows what the first one stored: Wednesday and hour "5".
        EXPECT_TRUE(window.DayBox(platform::TASK_WEDNESDAY)->isChecked());
        EXPECT_EQ(window.seGodzina()->text().toStdString(), "5");
        window.btnDelete()->click();
        EXPECT_FALSE(window.Closed());
        EXPECT_TRUE(rig.JobExists());
        window.btnCancel()->click();
        EXPECT_TRUE(window.Closed());
        EXPECT_TRUE(rig.JobExists());
    }

    // Without a screen nobody can answer, so the dialog opens and closes at once.
    QtView messages;
    TTaskForma::Execute(rig.scheduler, messages, rig.program, nullptr);
    // The job from the first block is still there, because neither closing saved or deleted
    // anything.
    EXPECT_TRUE(rig.JobExists());
}

}  // namespace
}  // namespace vantorell::qt
