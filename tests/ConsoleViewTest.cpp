#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dialogs/ConfigDialog.h"
#include "dialogs/ModulDialog.h"
#include "dialogs/ProxyDialog.h"
#include "dialogs/UnansweredDialogs.h"
#include "ui/console/ConsoleView.h"

namespace vantorell {
namespace {

// What a view wrote to its output.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {}
    ~CapturedOutput() { std::fclose(file_); }
    std::FILE* File() { return file_; }
    // Flushes and rewinds before reading, so the whole output from the first byte is returned no
    // matter how much the view has written.
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }

private:
    std::FILE* file_;
};

// An Ok box gives Ok, YesNo gives No and OkCancel gives Cancel, so each box takes its cautious
// button.
TEST(ConsoleViewTest, BoxesAndQuestionsTakeTheirDefaultAnswerAndWriteTheirText) {
    CapturedOutput out;
    ConsoleView view(out.File());
    EXPECT_EQ(view.ShowMessage("Błąd: a", MsgIcon::Error, MsgButtons::Ok), MsgResult::Ok);
    EXPECT_EQ(view.ShowMessage("b?", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(view.ShowMessage("c?", MsgIcon::Question, MsgButtons::OkCancel), MsgResult::Cancel);
    EXPECT_EQ(view.AskInteractiveMode(), MsgResult::No);
    // Starts at GiveUp so that Keep afterwards proves the callback ran with the default choice.
    InstallDirAnswer answer = InstallDirAnswer::GiveUp;
    view.RunInstallDirChoice("Katalog?", true, [&](InstallDirAnswer a) {
        answer = a;
        return true;
    });
    EXPECT_EQ(answer, InstallDirAnswer::Keep);
    EXPECT_EQ(view.BrowseForFolder("x", "/tmp/"), std::nullopt);
    EXPECT_EQ(view.RunInstallDirForm("/tmp/"), std::nullopt);
    // Each message is one line, and the interactive-mode question is followed by the answer it
    // took; the folder browser and the install form write nothing, which is why the text ends with
    // the choice's prompt.
    EXPECT_EQ(out.Text(), "Błąd: a\nb?\nc?\nCzy przejść w tryb interaktywny? Nie\nKatalog?\n");
}

TEST(ConsoleViewTest, StatusAndProgressReachATerminalOnlyWhenEchoed) {
    CapturedOutput quiet;
    ConsoleView silent(quiet.File());
    silent.SetStatus("Pobieranie");
    silent.SetGaugePosition(1000);
    // Without SetEchoToTerminal(true) the view reports itself as unwatched and writes neither
    // status nor progress.
    EXPECT_FALSE(silent.Watched());
    EXPECT_EQ(quiet.Text(), "");

    CapturedOutput out;
    ConsoleView view(out.File());
    view.SetEchoToTerminal(true);
    EXPECT_TRUE(view.Watched());
    view.SetStatus("Pobieranie a");
    view.SetStatus("Pobieranie a");  // the same line again is not repeated
    // The expected text below shows which positions are printed: 0, 256, 600 and the drop back to
    // 10, while 100, 255 and 300 print nothing.
    for (std::int64_t kb : {0, 100, 255, 256, 300, 600, 10}) view.SetGaugePosition(kb);
    view.SetStatus("Instalacja");
    view.SetGaugePosition(5);  // a new status line starts the progress lines again
    EXPECT_EQ(out.Text(),
              "Pobieranie a\n  0 kB\n  256 kB\n  600 kB\n  10 kB\nInstalacja\n  5 kB\n");
}

TEST(UnansweredDialogsTest, DialogsCloseUnansweredAndKeepTheirControls) {
    UnansweredDialogs dialogs("brak ekranu");
    auto config = dialogs.CreateConfigForm();
    ConfigFormControls controls;
    controls.cbProxy = true;
    controls.rbFTP = true;
    config->SetControls(controls);
    EXPECT_TRUE(config->Controls().cbProxy);
    EXPECT_TRUE(config->Controls().rbFTP);

    auto proxy = dialogs.CreateProxyForm();
    ProxyFormControls proxyControls;
    proxyControls.edtAdres = "proxy.local";
    proxyControls.edtPort = "3128";
    proxy->SetControls(proxyControls);
    EXPECT_EQ(proxy->Controls().edtAdres, "proxy.local");
    EXPECT_EQ(proxy->Controls().edtPort, "3128");

    // Capture starts before the form is created, so any output of its creation would also appear;
    // only the two item lines are expected.
    testing::internal::CaptureStderr();
    auto modules = dialogs.CreateModulForm();
    modules->AddItem("Lumidor", true);
    modules->AddItem("Raporty", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [x] Lumidor\n  [ ] Raporty\n");
    EXPECT_TRUE(modules->Checked(0));
    EXPECT_FALSE(modules->Checked(1));
    modules->SetChecked(1, true);
    EXPECT_TRUE(modules->Checked(1));
    // An index past the two items reads as unchecked rather than failing.
    EXPECT_FALSE(modules->Checked(2));
    EXPECT_EQ(modules->ItemIndex(), -1);

    // With no screen to ask, the folder choice comes back as the folder it was offered.
    EXPECT_EQ(dialogs.ChooseFolder("/opt/lumidor/"), "/opt/lumidor/");
}

}  // namespace
}  // namespace vantorell
