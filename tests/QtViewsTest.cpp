/*
 * Drives the Qt forms and the QtView adapter directly under gtest, checking their fixed layout and
 * texts, how they answer prompts and timeouts, and how user input reaches the Wizard. Helpers
 * build synthetic mouse and Enter events and send them straight to widgets with
 * QApplication::sendEvent, so no real input device is involved. WindowRig builds a disk-backed run
 * with scripted server replies and wires a TMainForm to a Wizard. The folder dialog tests pump the
 * event loop until the background file system model has loaded. Standard error is captured through
 * a pipe to check what QtView echoes to a terminal.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Wizard.h"
#include "base/Paths.h"
#include "tests/support/DiskRig.h"
#include "tests/support/FakeDialogs.h"
#include "tests/support/FileChecks.h"
#include "ui/qt/InstallDirForms.h"
#include "ui/qt/InteractiveForm.h"
#include "ui/qt/MainForm.h"
#include "ui/qt/QtView.h"
#include "ui/qt/SplashForm.h"

namespace vantorell::qt {
namespace {

TEST(QtViews, SplashShowsTitleAndMakesRoomForTheStatusLine) {
    TSplashForm splash;
    EXPECT_EQ(splash.Label1()->text().toStdString(), "Trwa aktualizacja oprogramowania...");
    EXPECT_EQ(splash.VersionLabel()->text().toStdString(), "Vantorell");
    // The second label starts hidden; it appears only once the view is asked for the status line.
    EXPECT_FALSE(splash.Label2()->isVisibleTo(&splash));
    EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(0, 0, 128));

    QtView view;
    view.SetSplash(&splash);
    // ShowSplashStatusLine acts on the splash the view holds, so it must follow SetSplash; it
    // moves Label1 up to y 5 and reveals Label2, which SetStatus then fills.
    view.ShowSplashStatusLine();
    view.SetStatus("Uruchamianie procesu...");
    EXPECT_EQ(splash.Label1()->y(), 5);
    EXPECT_TRUE(splash.Label2()->isVisibleTo(&splash));
    EXPECT_EQ(splash.Label2()->text().toStdString(), "Uruchamianie procesu...");
}

TEST(QtViews, InteractivePromptTimesOutWithNo) {
    TInteractiveForm prompt(nullptr);
    prompt.closingTimer()->start(20);  // instead of 30 seconds
    // exec blocks in its own event loop until the 20 ms timer fires, and the expired wait answers
    // No.
    prompt.exec();
    EXPECT_EQ(prompt.answer(), TInteractiveForm::No);

    TInteractiveForm closed(nullptr);
    closed.show();
    // Closing the window without pressing any button gives Cancel, not the timeout's No.
    closed.close();
    EXPECT_EQ(closed.answer(), TInteractiveForm::Cancel);
}

TEST(QtViews, InteractivePromptCountsDownAndAnswers) {
    TInteractiveForm prompt(nullptr);
    EXPECT_EQ(prompt.windowTitle().toStdString(), "Tryb interaktywny");
    EXPECT_EQ(prompt.countdownLabel()->text().toStdString(), "(30s)");
    EXPECT_EQ(prompt.closingTimer()->interval(), 30000);
    // The countdown starts at 30 s, matching the 30000 ms closing timer, and each Tick lowers the
    // shown number by one, so one Tick gives 29.
    prompt.Tick();
    EXPECT_EQ(prompt.countdownLabel()->text().toStdString(), "(29s)");
    // Calling TimeOut directly gives the same No as an expired wait, without waiting for the
    // timer.
    prompt.TimeOut();
    EXPECT_EQ(prompt.answer(), TInteractiveForm::No);

    TInteractiveForm second(nullptr);
    // Found by object name, so renaming the button breaks this lookup.
    auto* tak = second.findChild<QPushButton*>("btnTak");
    // The yes button is both default and focused, so Enter on a fresh prompt answers Yes.
    EXPECT_TRUE(tak->isDefault());
    EXPECT_EQ(second.focusWidget(), tak);
    tak->click();
    EXPECT_EQ(second.answer(), TInteractiveForm::Yes);
}

TEST(QtViews, HeadlessBoxesTakeTheirDefaultAnswer) {
    // The answers below hold only without a display: each box returns its cautious default instead
    // of waiting, so YesNo gives No, OkCancel gives Cancel and a lone Ok gives Ok.
    ASSERT_TRUE(Headless());
    QtView view;
    EXPECT_EQ(view.ShowMessage("?", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(view.ShowMessage("!", MsgIcon::Information, MsgButtons::OkCancel), MsgResult::Cancel);
    EXPECT_EQ(view.ShowMessage("!", MsgIcon::Warning, MsgButtons::Ok), MsgResult::Ok);
    // The interactive-mode question also takes No when headless.
    EXPECT_EQ(view.AskInteractiveMode(), MsgResult::No);
}

TEST(QtViews, MainWindowLayoutAndTexts) {
    TMainForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Vantorell");
    EXPECT_EQ(form.size(), QSize(510, 311));
    EXPECT_EQ(form.minimumWidth(), 510);
    EXPECT_EQ(form.maximumWidth(), 510);
    // 340 - 29 is 311, the starting height, so the form opens at its smallest allowed height; the
    // largest is 550 - 29 = 521, while the width is fixed at 510.
    EXPECT_EQ(form.minimumHeight(), 340 - 29);
    EXPECT_EQ(form.maximumHeight(), 550 - 29);
    EXPECT_EQ(form.palette().color(QPalette::Window), SkyBlue());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.MainPanel()->height(), 311 - 40);
    for (QPushButton* button : {form.btnUstawienia(), form.btnDalej(), form.btnWyjscie()}) {
        // The buttons sit at 311 - 30 = 281, below the main panel, which ends at 311 - 40 = 271.
        EXPECT_EQ(button->y(), 311 - 30) << button->objectName().toStdString();
        EXPECT_TRUE(button->isVisibleTo(&form));
    }
    EXPECT_EQ(form.btnDalej()->text().toStdString(), "&Dalej");
    EXPECT_TRUE(form.btnDalej()->isDefault());
    EXPECT_EQ(form.btnWyjscie()->text().toStdString(), "&Wyjście");
    EXPECT_EQ(form.btnUstawienia()->text().toStdString(), "&Ustawienia");
    EXPECT_EQ(form.btnCofnij()->text().toStdString(), "&Cofnij");
    // The back button exists but starts both hidden and disabled.
    EXPECT_FALSE(form.btnCofnij()->isVisibleTo(&form));
    EXPECT_FALSE(form.btnCofnij()->isEnabled());
    EXPECT_EQ(form.lblInfo()->text().toStdString(), "Info");
    EXPECT_EQ(form.lblWersjaClient()->text().toStdString(), "1.xx");
    // Five notebook pages; the wizard test below ends on index 4, the last of them.
    EXPECT_EQ(form.Notebook()->count(), 5);
    EXPECT_EQ(form.gbWyniki()->title().toStdString(), " Wyniki porównania ");
    EXPECT_FALSE(form.gbWyniki()->isVisibleTo(&form));
    QTreeWidgetItem* header = form.ListView1()->headerItem();
    EXPECT_EQ(header->text(0).toStdString(), "Modul");
    EXPECT_EQ(header->text(1).toStdString(), "Wersja");
    EXPECT_EQ(header->text(2).toStdString(), "Nowych plików");
    EXPECT_EQ(form.ListView1()->columnWidth(0), 104);
    EXPECT_EQ(form.ListView1()->columnWidth(2), 170);
    EXPECT_FALSE(form.ListView1()->header()->sectionsClickable());
    EXPECT_EQ(form.lblKoniec()->text().toStdString(), "Aktualizacja zakończona pomyślnie!");
    EXPECT_TRUE(form.lblKoniec()->font().bold());
    EXPECT_TRUE(form.lblKoniec()->font().italic());
    EXPECT_FALSE(form.Gauge()->isVisibleTo(&form));
    EXPECT_TRUE(form.memWelcome()->isReadOnly());
    EXPECT_EQ(form.memWelcome()->focusPolicy(), Qt::NoFocus);

    // Seven lines give seven document blocks, one per line including the empty ones; only the
    // third, the greeting, is checked for centring.
    form.SetWelcome({"", "", "Witamy w programie Vantorell!", "", "", "a", "b"});
    EXPECT_EQ(form.memWelcome()->document()->blockCount(), 7);
    EXPECT_EQ(form.memWelcome()->document()->findBlockByNumber(2).text().toStdString(),
              "Witamy w programie Vantorell!");
    EXPECT_EQ(form.memWelcome()->document()->findBlockByNumber(2).blockFormat().alignment(),
              Qt::AlignCenter);

    // Each result row is added checked in column 0, with the third argument shown unchanged in
    // column 2.
    form.AddResult("Lumidor", "2.0", "3 (25 kb)");
    ASSERT_EQ(form.ListView1()->topLevelItemCount(), 1);
    EXPECT_EQ(form.ListView1()->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(form.ListView1()->topLevelItem(0)->text(2).toStdString(), "3 (25 kb)");
    // The closing state relabels the next button to the finish text and hides exit and settings,
    // leaving one button to end with.
    form.ShowClosingButtons();
    EXPECT_EQ(form.btnDalej()->text().toStdString(), "&Zakończ");
    EXPECT_FALSE(form.btnWyjscie()->isVisibleTo(&form));
    EXPECT_FALSE(form.btnUstawienia()->isVisibleTo(&form));
}

// The global position is derived from the widget-local one with mapToGlobal, so both coordinates
// of the event agree.
void Press(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

void MoveTo(QWidget* widget, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Enter pressed on widget; what it does not take goes on to its window.
void PressEnter(QWidget* widget) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
}

TEST(QtViews, MainWindowWithoutTitleBarIsDraggedByItsBody) {
    TMainForm form;
    form.show();
    // Changing window flags can hide a Qt widget, so the checks below confirm the frameless form
    // is still shown at its size.
    form.HideTitleBar();
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(510, 311));
    for (QWidget* area : {static_cast<QWidget*>(form.MainImage()),
                          static_cast<QWidget*>(form.Panel1()),
                          form.memWelcome()->viewport()}) {
        const QPoint before = form.pos();
        Press(area, QPoint(5, 5));
        MoveTo(area, QPoint(25, 15));
        // Pressing at (5,5) and moving to (25,15) is a shift of (20,10), which the whole window
        // must follow, whichever of the three areas takes the drag.
        EXPECT_EQ(form.pos(), before + QPoint(20, 10)) << area->objectName().toStdString();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(25, 15), area->mapToGlobal(QPointF(25, 15)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // Releasing ends the drag, so the next area starts from a fresh press.
        QApplication::sendEvent(area, &release);
    }
    // Another button moves nothing.
    const QPoint before = form.pos();
    // MoveTo still lists the left button as held, yet the window must stay put, so only a left
    // press starts a drag.
    Press(form.MainImage(), QPoint(5, 5), Qt::RightButton);
    MoveTo(form.MainImage(), QPoint(50, 50));
    EXPECT_EQ(form.pos(), before);
}

// A wizard over a run whose one module has nothing new, in the window.
struct WindowRig : test::DiskRig {
    // Declared before wizard, so it is destroyed after the Wizard that was built on it.
    TMainForm form;
    std::unique_ptr<Wizard> wizard;
    // Empty until the form's end callback runs; then it holds the exit code.
    std::optional<int> ended;
    // The module folder and the temp folder exist before the run points at them, and the two
    // scripted replies are the only server answers the Wizard gets.
    WindowRig() {
        std::filesystem::create_directories(root / "Lumidor");
        std::filesystem::create_directories(root / "tmp/temp_kbx");
        env.programFile = root / "Vantorell/Vantorell.exe";
        run.build.server1Http = "updates.test";
        run.build.tls = false;
        run.ProgramVersionNumber = 1.90;
        run.InteractiveMode = true;
        run.TempDir = FolderPath(root / "tmp/temp_kbx/");
        run.UserID = "9999-99";
        http.Reply("http://updates.test/Vantorell/Update.ver", "1.90 0\r\n");
        http.Reply("http://updates.test/Lumidor/index.kbx", "Lumidor;2.0;0;2024-12-19;\r\n");
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = FolderPath(root / "Lumidor");
        prog->IndexFile = "/Lumidor/index.kbx";
        prog->ActSuccess = 1;
        run.Modules.Add("Lumidor", std::move(prog));
        // The module is selected before the Wizard is built from the run.
        run.SelectModule(0);
        wizard = std::make_unique<Wizard>(run, form);
        form.SetWizard(wizard.get());
        // The wizard and the end callback are both set before Prepare runs, so the form already
        // forwards to them during it.
        form.SetOnEnd([this](int code) { ended = code; });
        wizard->Prepare();
    }
};

TEST(QtViews, MainWindowButtonsReachTheWizard) {
    WindowRig r;
    // After Prepare the info label holds four spaces and the notebook is on its first page.
    EXPECT_EQ(r.form.lblInfo()->text().toStdString(), "    ");
    EXPECT_EQ(r.form.Notebook()->currentIndex(), 0);

    test::FakeDialogs dialogs;
    // Dialogs opened from the settings button go to the fake, which records each config form
    // instead of showing it.
    r.run.dialogs = &dialogs;
    r.form.btnUstawienia()->click();
    EXPECT_EQ(dialogs.configForms.size(), 1u) << "\"&Ustawienia\" opens the settings dialog";
    // A press on the info label shows one Information message through the rig's view.
    Press(r.form.lblInfo(), QPoint(2, 2));
    ASSERT_EQ(r.view.messages.size(), 1u);
    EXPECT_EQ(r.view.messages[0].icon, MsgIcon::Information);

    // "&Dalej" is the default button and has the focus; Enter that no control takes reaches the
    // window, which presses "&Dalej" too.
    EXPECT_TRUE(r.form.btnDalej()->isDefault());
    EXPECT_EQ(r.form.focusWidget(), r.form.btnDalej());
    PressEnter(&r.form);
    // One Enter carries the whole run through: with nothing new for the module, the wizard lands
    // on step 5 and the last notebook page with the up-to-date text.
    EXPECT_EQ(r.wizard->WizardStep(), 5);
    EXPECT_EQ(r.form.Notebook()->currentIndex(), 4);
    EXPECT_EQ(r.form.lblKoniec()->text().toStdString(), "Posiadana wersja jest aktualna!");
    EXPECT_EQ(r.form.btnDalej()->text().toStdString(), "&Zakończ");
    // Focus comes back to the relabelled button, so the next Enter finishes.
    EXPECT_EQ(r.form.focusWidget(), r.form.btnDalej());

    PressEnter(r.form.focusWidget());
    // Finishing ends with code 0 and removes the run's temporary folder.
    EXPECT_EQ(r.ended, 0);
    EXPECT_FALSE(test::Exists(r.root / "tmp/temp_kbx"));
}

TEST(QtViews, MainWindowExitAndCloseBoxAsk) {
    {
        WindowRig r;
        r.form.show();
        // Answers are taken in order by the confirmation boxes; No refuses the close, so the
        // window stays and no end code is set.
        r.view.answers = {MsgResult::No};
        r.form.close();
        EXPECT_TRUE(r.form.isVisible());
        EXPECT_EQ(r.ended, std::nullopt);
        // Yes lets the close through and ends with 0; both attempts asked the same question.
        r.view.answers = {MsgResult::Yes};
        r.form.close();
        EXPECT_FALSE(r.form.isVisible());
        EXPECT_EQ(r.ended, 0);
        EXPECT_EQ(r.view.MessageTexts(),
                  (std::vector<std::string>{"Na pewno chcesz zakończyć?", "Na pewno chcesz zakończyć?"}));
    }
    {
        WindowRig r;
        r.form.show();
        r.view.answers = {MsgResult::Yes};
        // The exit button asks the same way and, on Yes, closes the window and ends with 0.
        r.form.btnWyjscie()->click();
        EXPECT_EQ(r.ended, 0);
        EXPECT_FALSE(r.form.isVisible());
    }
}

TEST(QtViews, InstallationDialogShowsTheFindingAndForwardsAnswers) {
    std::vector<InstallDirAnswer> answers;
    // False means no installation was found; the callback records each answer and returns false
    // only for PointNew, after which the dialog stays shown.
    TForm1 dialog(nullptr, "Nie odnaleziono instalacji systemu Lumidor", false,
                  [&](InstallDirAnswer answer) {
                      answers.push_back(answer);
                      return answer != InstallDirAnswer::PointNew;
                  });
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Wybór katalogu instalacji");
    EXPECT_EQ(dialog.size(), QSize(506, 85));
    EXPECT_EQ(dialog.Label1()->text().toStdString(), "Nie odnaleziono instalacji systemu Lumidor");
    // With nothing found, the button for updating the found installation is disabled.
    EXPECT_FALSE(dialog.Button1()->isEnabled());
    // Without an installation found, pointing to a folder is the answer to start on.
    EXPECT_TRUE(dialog.Button2()->isDefault());
    EXPECT_EQ(dialog.focusWidget(), dialog.Button2());
    EXPECT_EQ(dialog.Button1()->text().toStdString(), "&Uaktualnij tą instalację");
    EXPECT_EQ(dialog.Button2()->text().toStdString(), "&Wskaż nowy katalog instalacji");
    EXPECT_EQ(dialog.Button3()->text().toStdString(), "&Zrezygnuj");
    dialog.show();
    dialog.Button2()->click();
    EXPECT_TRUE(dialog.isVisible());  // the folder dialog was cancelled
    // Giving up closes the dialog; the callback saw both answers in order.
    dialog.Button3()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(answers, (std::vector<InstallDirAnswer>{InstallDirAnswer::PointNew, InstallDirAnswer::GiveUp}));

    std::vector<InstallDirAnswer> closed;
    // True means an installation was found, so its update button becomes the default and takes the
    // focus.
    TForm1 second(nullptr, "x", true, [&](InstallDirAnswer answer) {
        closed.push_back(answer);
        return true;
    });
    EXPECT_TRUE(second.Button1()->isDefault());
    EXPECT_EQ(second.focusWidget(), second.Button1());
    second.show();
    // Closing by the window frame reports Keep, not GiveUp.
    second.close();
    EXPECT_EQ(closed, std::vector<InstallDirAnswer>{InstallDirAnswer::Keep});
}

TEST(QtViews, FolderDialogSelectsCreatesAndAccepts) {
    test::DiskRig rig;
    std::filesystem::create_directories(rig.root / "Programy");
    // Opened on an existing folder given with a trailing slash; SelectedFolder returns it without
    // the slash.
    TInstallDirForm dialog(&rig.run, rig.root / "Programy/");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Wybór katalogu instalacji...");
    EXPECT_EQ(dialog.size(), QSize(275, 320));
    EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
    EXPECT_EQ(dialog.ShellTreeView1()->indentation(), 19);
    EXPECT_EQ(dialog.SpeedButton1()->text().toStdString(), "&Nowy folder");
    EXPECT_EQ(dialog.SpeedButton1()->toolTip().toStdString(), "Nowy folder");
    EXPECT_EQ(dialog.SelectedFolder(), rig.root / "Programy");

    // Backslash-separated names create nested folders in one call, and the deepest new folder
    // becomes the selection.
    dialog.CreateFolder("Lumidor\\Dane");
    EXPECT_TRUE(std::filesystem::is_directory(rig.root / "Programy/Lumidor/Dane"));
    EXPECT_EQ(dialog.SelectedFolder(), rig.root / "Programy/Lumidor/Dane");

    dialog.Button1()->click();
    // OK returns the selection with a trailing slash again.
    EXPECT_EQ(dialog.result(), rig.root / "Programy/Lumidor/Dane/");

    TInstallDirForm cancelled(&rig.run, rig.root / "Programy/");
    // Cancel leaves no result.
    cancelled.Button2()->click();
    EXPECT_EQ(cancelled.result(), std::nullopt);
}

// The file system of the disk, with one folder in which the user may create no file.
struct OneReadOnlyFolder : platform::posix::PosixFileSystem {
    // The folder whose writes fail, matched as a prefix of each path opened for writing.
    std::string readOnly;
    std::unique_ptr<platform::IWriteStream> OpenWrite(const std::string& path,
                                                      bool append) override {
        // Any write under the folder gets nullptr instead of a stream, so opening a file there
        // fails; every other path goes to the real file system.
        if (LinDir(path).starts_with(LinDir(FolderPath(readOnly)))) return nullptr;
        return PosixFileSystem::OpenWrite(path, append);
    }
};

// Lets the tree load its levels in the background until done says so (or a generous limit
// passes, so that a failing test ends).
void LoadUntil(const std::function<bool()>& done) {
    QElapsedTimer limit;
    limit.start();
    // The 20 s limit only bounds the wait; each pass handles events for up to 50 ms, so done is
    // checked again about that often.
    while (!done() && limit.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The tree's folders load in the background and the user's focus reaches the tree only then;
// neither may move the folder the dialog opened on, and "&OK" with no other choice takes it.
TEST(QtViews, FolderDialogOpensOnTheFolderAndOkWithoutChoiceKeepsIt) {
    test::DiskRig rig;
    const std::filesystem::path programs = std::filesystem::path(rig.root / "Programy");
    // Enough folders before it that the folder lies below the tree's first screen.
    for (int i = 0; i < 40; ++i)
        std::filesystem::create_directories(programs / ("A" + std::to_string(100 + i)));
    // A100 to A139 sort before the target folder, so it is the 41st entry and lies out of view
    // when the tree opens.
    std::filesystem::create_directories(programs / "Lumidor/Dane");
    const std::string lumidor = (programs / "Lumidor").string();

    TInstallDirForm dialog(&rig.run, lumidor + "/");
    QTreeView* tree = dialog.ShellTreeView1();
    auto* model = static_cast<QFileSystemModel*>(tree->model());
    dialog.show();
    LoadUntil([&] {
        // Waits until the background load has listed all 41 children of the parent folder.
        return model->rowCount(model->index(QString::fromStdString(programs.string()))) == 41;
    });
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    // A tab focus event sent straight to the tree, followed by a few short event passes so that
    // any reaction to it has run before the checks.
    QApplication::sendEvent(tree, &focus);
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(dialog.focusWidget(), tree);
    EXPECT_TRUE(dialog.Button1()->isDefault());
    const QModelIndex current = tree->currentIndex();
    ASSERT_EQ(dialog.SelectedFolder(), lumidor);
    EXPECT_TRUE(tree->selectionModel()->isSelected(current));
    // Every ancestor from the selected item up to, but not including, the root must be expanded.
    for (QModelIndex above = current.parent(); above.isValid() && above != tree->rootIndex();
         above = above.parent())
        EXPECT_TRUE(tree->isExpanded(above)) << model->filePath(above).toStdString();
    const QRect shown = tree->visualRect(current);
    // The row counts as shown when its rectangle lies wholly within the viewport's height.
    EXPECT_TRUE(shown.top() >= 0 && shown.bottom() <= tree->viewport()->height())
        << "scrolled into view: rows " << shown.top() << " to " << shown.bottom() << " of "
        << tree->viewport()->height();

    PressEnter(tree);  // Enter in the tree is "&OK"
    EXPECT_FALSE(dialog.isVisible());
    // The result keeps the trailing slash.
    EXPECT_EQ(dialog.result(), lumidor + "/");

    // A folder the user clicks is the choice.
    TInstallDirForm chosen(&rig.run, lumidor);
    // This dialog opens on the folder given without a trailing slash.
    chosen.show();
    QTreeView* chosenTree = chosen.ShellTreeView1();
    auto* chosenModel = static_cast<QFileSystemModel*>(chosenTree->model());
    LoadUntil([&] {
        return chosenModel->rowCount(
                   chosenModel->index(QString::fromStdString(programs.string()))) == 41;
    });
    const QModelIndex other =
        chosenModel->index(QString::fromStdString((programs / "A139").string()));
    // Scrolling first gives the row an on-screen rectangle to press in.
    chosenTree->scrollTo(other);
    // A press at the row's centre on the viewport selects it, replacing the starting folder as the
    // choice.
    Press(chosenTree->viewport(), chosenTree->visualRect(other).center());
    chosen.Button1()->click();
    EXPECT_EQ(chosen.result(), (programs / "A139/").string());
}

TEST(QtViews, FolderDialogRefusesAFolderTheUserCannotWrite) {
    test::DiskRig rig;
    OneReadOnlyFolder disk;
    rig.run.sys.fs = &disk;
    // Writes under this folder now fail, though it exists on disk.
    disk.readOnly = rig.root / "Programy";
    std::filesystem::create_directories(rig.root / "Programy");
    TInstallDirForm dialog(&rig.run, rig.root / "Programy/");
    dialog.show();
    // OK is refused: the dialog stays open with no result and shows one warning that names the
    // folder and asks for another.
    dialog.Button1()->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), std::nullopt);
    ASSERT_EQ(
        rig.view.MessageTexts(),
        std::vector<std::string>{"Brak uprawnień do zapisu w katalogu " + rig.root / "Programy/" +
                                 "!\r\nProszę wskazać inny katalog."});
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Warning);
    // Cancel closes the dialog before the test ends.
    dialog.Button2()->click();
}

TEST(QtViews, QtsOwnDialogsArePolish) {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Qt's own button box shows the Polish cancel text, so a Polish Qt translation is in effect in
    // the test process.
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "Anuluj");
}

TEST(QtViews, MessageBoxesArePolishAndBreakLinesAtCarriageReturns) {
    // A lone \r and a \r\n both become one \n: "a\rb\r\nc" gives "a\nb\nc".
    auto box = MakeMessageBox("a\rb\r\nc", MsgIcon::Question, MsgButtons::YesNo, nullptr);
    EXPECT_EQ(box->text().toStdString(), "a\nb\nc");
    EXPECT_EQ(box->button(QMessageBox::Yes)->text().toStdString(), "&Tak");
    EXPECT_EQ(box->button(QMessageBox::No)->text().toStdString(), "&Nie");
    auto plain = MakeMessageBox("plik.txt", MsgIcon::None, MsgButtons::OkCancel, nullptr);
    // MsgIcon::None maps to QMessageBox::NoIcon.
    EXPECT_EQ(plain->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(plain->button(QMessageBox::Cancel)->text().toStdString(), "Anuluj");
}

TEST(QtViews, MainWindowStatusAndGauge) {
    TMainForm form;
    EXPECT_EQ(form.lblMainBlack()->text().toStdString(), "Oczekiwanie na decyzję użytkownika...");
    QtView view;
    view.SetStatusLabel(form.lblMainBlack());
    view.SetGauge(form.Gauge());
    view.SetGaugeMax(5120);
    view.SetGaugePosition(2048);
    view.SetStatus("Trwa pobieranie składników...");
    // The gauge takes the maximum and position as given, with no scaling: 5120 and 2048.
    EXPECT_EQ(form.Gauge()->maximum(), 5120);
    EXPECT_EQ(form.Gauge()->value(), 2048);
    EXPECT_EQ(form.lblMainBlack()->text().toStdString(), "Trwa pobieranie składników...");
}

// Reads what the body writes to standard error.
template <typename Body>
std::string CaptureStandardError(Body body) {
    // Flushing first keeps text buffered before the call out of the capture.
    std::fflush(stderr);
    int pipeEnds[2];
    // If no pipe can be made, nothing is captured and an empty string comes back.
    if (::pipe(pipeEnds) != 0) return {};
    // The original stderr descriptor is kept so that it can be put back after the body runs.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    body();
    // Flushing again makes everything the body wrote through stdio reach the pipe before stderr is
    // restored.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string out;
    char buffer[256];
    // With stderr restored and the write end closed earlier, no writer is left open, so read
    // returns 0 after the captured text and the loop stops.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(pipeEnds[0]);
    return out;
}

TEST(QtViews, TerminalSeesStatusLinesAndProgressInKilobytes) {
    QtView view;
    // Only with echo on does the view write to standard error.
    view.SetEchoToTerminal(true);
    std::string shown = CaptureStandardError([&] {
        view.SetStatus("Trwa pobieranie składników...");
        view.SetStatus("Trwa pobieranie składników...");  // repeated: shown once
        view.SetGaugePosition(0);
        view.SetGaugePosition(100);  // less than 256 kB further: not shown
        view.SetGaugePosition(300);
    });
    // Positions 0 and 300 are shown and 100 is dropped: 100 is less than 256 past the last shown
    // 0, while 300 is not; each line is indented by two spaces and ends in kB.
    EXPECT_EQ(shown, "Trwa pobieranie składników...\n  0 kB\n  300 kB\n");

    QtView quiet;
    // A view without echo writes nothing for either status or gauge.
    EXPECT_EQ(CaptureStandardError([&] {
                  quiet.SetStatus("x");
                  quiet.SetGaugePosition(5);
              }),
              "");
}

}  // namespace
}  // namespace vantorell::qt
