// The settings dialogs' windows, offscreen: opened the way the user opens them, their texts and
// sizes, and what "&Zapisz" leaves in the settings file on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "settings/IniFile.h"
#include "tests/support/RunRig.h"
#include "ui/qt/QtDialogs.h"

namespace vantorell::qt {
namespace {

// Returns the caption a user sees on the named child, trying buttons, then group boxes, then
// labels, so one helper covers every kind of control the tests name; an absent widget gives a
// marker such as "<cbProxy missing>", so a failed EXPECT_EQ shows the missing name instead of
// crashing.
std::string Text(QWidget* parent, const char* name) {
    if (auto* b = parent->findChild<QAbstractButton*>(name)) return b->text().toStdString();
    if (auto* g = parent->findChild<QGroupBox*>(name)) return g->title().toStdString();
    if (auto* l = parent->findChild<QLabel*>(name)) return l->text().toStdString();
    return "<" + std::string(name) + " missing>";
}

// Looks up a child of type T by object name and records a non-fatal failure carrying that name
// when there is none; the null result is still returned, so a caller that can meet a missing
// widget must test it, as Click does.
template <typename T>
T* Find(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Runs body on the next modal window once it is shown; a window the body leaves open is closed
// so that a failing test cannot hang.
void WhenShown(std::function<void(QDialog*)> body) {
    // A zero-delay timer fires only once the event loop turns, which first happens inside the
    // modal loop of the dialog opened right after this call, so WhenShown must come before the
    // call that shows the window; called inside a body, it reaches the dialog that body opens
    // next.
    QTimer::singleShot(0, [body] {
        // The active modal widget is the topmost modal window, so a nested call picks the inner
        // dialog rather than the one behind it.
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        EXPECT_NE(window, nullptr);
        if (!window) return;
        body(window);
        // Rejecting a window the body left open ends its modal loop, so the show call after
        // WhenShown can return.
        if (window->isVisible()) window->reject();
    });
}

// The button Enter presses in a freshly opened window: the default one, which has the focus.
void ExpectStartsOn(QDialog* window, const char* name) {
    // Both checks carry the button's name, so a failure tells which window lost its default button
    // or its starting focus.
    auto* button = Find<QPushButton>(window, name);
    EXPECT_TRUE(button && button->isDefault()) << name;
    EXPECT_EQ(window->focusWidget(), button) << name;
}

// The key goes to the given child; the tests rely on a checkbox or list passing Return on to the
// dialog, which presses its default button.
void PressEnter(QWidget* widget) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
}

void Click(QWidget* window, const char* name) {
    // Clicks only when the button exists; Find has already reported a missing one.
    if (auto* b = Find<QAbstractButton>(window, name)) b->click();
}

class DialogViewsTest : public ::testing::Test {
protected:
    // The rig supplies the file system, message view and transfer clients the run works against;
    // run is a reference into it, so tests set settings and modules directly.
    test::RunRig rig;
    RunContext& run = rig.run;
    // Real Qt windows, built with false here, unlike the true of the last test, whose module
    // dialog ends unanswered.
    QtDialogs dialogs{false};

    void SetUp() override {
        // Pointing the run at these windows makes ShowConfigForm and ShowModulForm open Qt
        // dialogs.
        run.dialogs = &dialogs;
        // Each module is stored under its name with a folder and an ActSuccess; 1 shows as checked
        // in the module list and 0 as unchecked, so Lumidor (index 0) starts ticked with a folder
        // and Atlas (index 1) unticked with none.
        auto add = [&](const std::string& name, const std::string& folder, int act) {
            auto prog = std::make_unique<TProg>();
            prog->ProgramDirectory = folder;
            prog->ActSuccess = static_cast<std::int8_t>(act);
            run.Modules.Add(name, std::move(prog));
        };
        add("Lumidor", "C:\\Lumidor\\", 1);
        add("Atlas", "", 0);
        // The saved-file checks read back what the dialogs wrote over this CRLF content.
        rig.fs.WriteBytes(run.SettingsFileName, "[Main]\r\nIniVer=2\r\nDeleteFiles=yes\r\n");
    }
    // Rereads the file from disk in the rig's code page, so assertions see what was written, not
    // the in-memory settings.
    IniFile SavedFile() { return IniFile::Load(rig.fs, run.SettingsFileName, rig.codePage); }
};

TEST_F(DialogViewsTest, ConfigFormTextsSizeAndSave) {
    // Server 3 has no radio of its own: it shows as Serwer2 with both server radios disabled, and
    // the save keeps 3 rather than writing 2.
    run.settings.UpdateServer = 3;
    WhenShown([](QDialog* w) {
        EXPECT_EQ(w->windowTitle().toStdString(), "Ustawienia...");
        // The window's size is fixed, so an exact size is expected.
        EXPECT_EQ(w->size(), QSize(270, 222));
        EXPECT_TRUE(w->windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(Text(w, "gbMain"), " Aktualizacja ");
        EXPECT_EQ(Text(w, "cbDeleteFiles"), "Usuwanie nieaktualnych plików");
        EXPECT_EQ(Text(w, "cbProxy"), "Serwer proxy");
        EXPECT_EQ(Text(w, "btnProxy"), "Ustawienia");
        EXPECT_EQ(Text(w, "rbHTTP"), "HTTP");
        EXPECT_EQ(Text(w, "rbFTP"), "FTP");
        EXPECT_EQ(Text(w, "rbSrv1"), "Serwer1");
        EXPECT_EQ(Text(w, "rbSrv2"), "Serwer2");
        EXPECT_EQ(Text(w, "gbZadanie"), " Zadanie ");
        EXPECT_EQ(Text(w, "btnZadanie"), "Ustawienia zadania");
        EXPECT_EQ(Text(w, "gbDirectory"), " Moduły ");
        EXPECT_EQ(Text(w, "btnDirectory"), "Ustawienia modułów");
        EXPECT_EQ(Text(w, "btnZapisz"), "&Zapisz");
        EXPECT_EQ(Text(w, "btnAnuluj"), "&Anuluj");
        // The labels are not looked up by name; their texts are collected and searched instead.
        QStringList labels;
        for (auto* l : w->findChildren<QLabel*>()) labels << l->text();
        EXPECT_TRUE(labels.contains("Protokół aktualizacji:"));
        EXPECT_TRUE(labels.contains("Serwer aktualizacji:"));

        auto* srv2 = Find<QRadioButton>(w, "rbSrv2");
        EXPECT_TRUE(srv2->isChecked());  // server 3 shows as Serwer2
        EXPECT_FALSE(srv2->isEnabled());
        EXPECT_FALSE(Find<QRadioButton>(w, "rbSrv1")->isEnabled());
        EXPECT_TRUE(Find<QCheckBox>(w, "cbDeleteFiles")->isChecked());

        // DeleteFiles starts as yes, so one click clears the box and the file gets "no".
        Find<QCheckBox>(w, "cbDeleteFiles")->click();
        Find<QRadioButton>(w, "rbFTP")->click();
        ExpectStartsOn(w, "btnZapisz");
        // Enter goes to the checkbox, not to the button, showing that the default button answers
        // Enter from elsewhere in the window.
        PressEnter(Find<QCheckBox>(w, "cbDeleteFiles"));  // Enter saves
        EXPECT_FALSE(w->isVisible());
    });
    // Returns once the body has saved and closed the window.
    ShowConfigForm(run);

    IniFile ini = SavedFile();
    EXPECT_EQ(ini.ReadString("Main", "DeleteFiles", ""), "no");
    EXPECT_EQ(ini.ReadString("Main", "UpdateProtocol", ""), "FTP");
    EXPECT_EQ(ini.ReadString("Main", "UpdateServer", ""), "3");
    // Modules are written too, in sections numbered by catalogue index: Atlas, the second module,
    // lands in "1".
    EXPECT_EQ(ini.ReadString("1", "ID", ""), "Atlas");
}

TEST_F(DialogViewsTest, EscapeAndABadProxyPortLeaveTheFileAlone) {
    const std::string before = rig.fs.ReadBytes(run.SettingsFileName);
    // A port that is not a whole number; it is checked only when the proxy is switched on.
    run.settings.ProxyPort = "80a";
    WhenShown([](QDialog* w) {
        Find<QCheckBox>(w, "cbProxy")->click();
        Click(w, "btnZapisz");  // the warning box takes its default answer offscreen
        // The refused save leaves the window open for correction.
        EXPECT_TRUE(w->isVisible()) << "stays open";
        w->reject();  // Escape
        EXPECT_FALSE(w->isVisible());
    });
    ShowConfigForm(run);
    // The rig's view records the warning exactly once.
    EXPECT_EQ(rig.view.MessageTexts(),
              std::vector<std::string>{"Nieprawidłowy numer portu serwera proxy!"});
    // Byte-for-byte equality shows that neither the refused save nor the Escape wrote anything,
    // and the in-memory proxy switch stayed off.
    EXPECT_EQ(rig.fs.ReadBytes(run.SettingsFileName), before);
    EXPECT_FALSE(run.settings.ProxyUseServer);
}

TEST_F(DialogViewsTest, ProxyFormFromTheSettingsDialog) {
    run.settings.ProxyUser = "jan";
    // The outer body runs in the settings dialog's modal loop; the inner WhenShown, queued before
    // btnProxy is clicked, runs in the proxy dialog's loop that the click starts.
    WhenShown([](QDialog* config) {
        WhenShown([](QDialog* w) {
            EXPECT_EQ(w->windowTitle().toStdString(), "Ustawienia serwera proxy");
            EXPECT_EQ(w->size(), QSize(271, 200));
            EXPECT_EQ(Text(w, "GroupBox1"), " Ustawienia proxy ");
            EXPECT_EQ(Text(w, "cbAutoryzacja"), "Autoryzacja");
            EXPECT_EQ(Text(w, "btnZapisz"), "&Zapisz");
            EXPECT_EQ(Text(w, "Button2"), "&Anuluj");
            ExpectStartsOn(w, "btnZapisz");
            QStringList labels;
            for (auto* l : w->findChildren<QLabel*>()) labels << l->text();
            for (const char* label : {"Adres serwera:", "Port:", "Nazwa użytkownika:", "Hasło:"})
                EXPECT_TRUE(labels.contains(QString::fromUtf8(label))) << label;

            auto* nazwa = Find<QLineEdit>(w, "edtNazwa");
            auto* haslo = Find<QLineEdit>(w, "edtHaslo");
            EXPECT_EQ(nazwa->text().toStdString(), "jan");
            // Authorization is off when the dialog opens, so both credential fields start disabled
            // even though a user name is filled in; clicking the checkbox enables them.
            EXPECT_FALSE(nazwa->isEnabled());
            EXPECT_FALSE(haslo->isEnabled());
            EXPECT_EQ(haslo->echoMode(), QLineEdit::Password);
            Find<QCheckBox>(w, "cbAutoryzacja")->click();
            EXPECT_TRUE(nazwa->isEnabled());
            EXPECT_TRUE(haslo->isEnabled());
            Find<QLineEdit>(w, "edtAdres")->setText("proxy.lan");
            Find<QLineEdit>(w, "edtPort")->setText("3128");
            haslo->setText("tajne");
            Click(w, "btnZapisz");
            EXPECT_FALSE(w->isVisible());
        });
        // Click returns only after the proxy dialog's loop ends, so the settings dialog is then
        // checked as still open and cancelled.
        Click(config, "btnProxy");
        EXPECT_TRUE(config->isVisible());
        Click(config, "btnAnuluj");
    });
    ShowConfigForm(run);

    IniFile ini = SavedFile();  // the proxy dialog saved by itself
    EXPECT_EQ(ini.ReadString("Proxy", "Adres", ""), "proxy.lan");
    EXPECT_EQ(ini.ReadString("Proxy", "Port", ""), "3128");
    EXPECT_EQ(ini.ReadString("Proxy", "Autoryzacja", ""), "1");
    EXPECT_EQ(ini.ReadString("Proxy", "Nazwa", ""), "jan");
    // The password reaches the file only in the wrapped form produced by the run's protection,
    // never as typed.
    EXPECT_EQ(ini.ReadString("Proxy", "Haslo", ""), "wrapped:v1:enjat");
}

TEST_F(DialogViewsTest, ModulFormFromTheSettingsDialog) {
    std::vector<std::string> asked;
    // The chooser records the folder it is opened with and answers with a fixed folder, so no
    // native folder dialog appears.
    dialogs.SetFolderChooser([&](const std::string& dir) {
        asked.push_back(dir);
        return std::string("D:\\Atlas\\");
    });
    WhenShown([](QDialog* config) {
        WhenShown([](QDialog* w) {
            EXPECT_EQ(w->windowTitle().toStdString(), "Ustawienia modułów");
            EXPECT_EQ(w->size(), QSize(290, 182));
            EXPECT_EQ(Text(w, "Label1"),
                      "Wybierz moduły do aktualizacji.\n"
                      "(kliknij dwukrotnie nazwę aby ustawić katalog modułu)");
            EXPECT_EQ(Text(w, "Button1"), "&OK");
            EXPECT_EQ(Text(w, "Button2"), "&Anuluj");
            auto* list = Find<QListWidget>(w, "CheckListBox1");
            // The keys move through the list; Enter there is "&OK".
            EXPECT_TRUE(Find<QPushButton>(w, "Button1")->isDefault());
            // Focus starts on the list so the arrow keys move through it, while Button1 stays the
            // default.
            EXPECT_EQ(w->focusWidget(), list);
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(0)->text().toStdString(), "Lumidor");
            EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
            EXPECT_EQ(list->item(1)->text().toStdString(), "Atlas");
            EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
            // Atlas has no folder, so ticking it opens the chooser, starting from that empty
            // folder.
            list->item(1)->setCheckState(Qt::Checked);  // the user ticks Atlas
            PressEnter(list);
            EXPECT_FALSE(w->isVisible());
        });
        Click(config, "btnDirectory");
        // The module choices reach the file only through this save of the settings dialog.
        Click(config, "btnZapisz");
    });
    ShowConfigForm(run);

    // The chooser was asked once, for Atlas alone, starting from its empty folder.
    EXPECT_EQ(asked, std::vector<std::string>{""});
    IniFile ini = SavedFile();
    EXPECT_EQ(ini.ReadString("1", "ID", ""), "Atlas");
    EXPECT_EQ(ini.ReadString("1", "Actualization", ""), "1");
    EXPECT_EQ(ini.ReadString("1", "ProgramDirectory", ""), "D:/Atlas/");  // the system's own form
}

TEST_F(DialogViewsTest, WithoutAScreenTheModuleDialogEndsUnanswered) {
    // Built with true, the Qt module dialog ends without an answer; ShowModulForm then reports
    // false and leaves the first module's ActSuccess at 1.
    QtDialogs headless(true);
    run.dialogs = &headless;
    EXPECT_FALSE(ShowModulForm(run));
    EXPECT_EQ(run.Modules.At(0).ActSuccess, 1);
}

}  // namespace
}  // namespace vantorell::qt
