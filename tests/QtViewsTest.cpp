#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdio>
#include <string>
#include <unistd.h>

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
    EXPECT_FALSE(splash.Label2()->isVisibleTo(&splash));
    EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(0, 0, 128));

    QtView view;
    view.SetSplash(&splash);
    view.ShowSplashStatusLine();
    view.SetStatus("Uruchamianie procesu...");
    EXPECT_EQ(splash.Label1()->y(), 5);
    EXPECT_TRUE(splash.Label2()->isVisibleTo(&splash));
    EXPECT_EQ(splash.Label2()->text().toStdString(), "Uruchamianie procesu...");
}

TEST(QtViews, InteractivePromptCountsDownAndAnswers) {
    TInteractiveForm prompt(nullptr);
    EXPECT_EQ(prompt.windowTitle().toStdString(), "Tryb interaktywny");
    EXPECT_EQ(prompt.countdownLabel()->text().toStdString(), "(30s)");
    EXPECT_EQ(prompt.closingTimer()->interval(), 30000);
    prompt.Tick();
    EXPECT_EQ(prompt.countdownLabel()->text().toStdString(), "(29s)");
    prompt.TimeOut();
    EXPECT_EQ(prompt.answer(), TInteractiveForm::No);

    TInteractiveForm second(nullptr);
    second.findChild<QPushButton*>("btnTak")->click();
    EXPECT_EQ(second.answer(), TInteractiveForm::Yes);
}

TEST(QtViews, HeadlessBoxesTakeTheirDefaultAnswer) {
    ASSERT_TRUE(Headless());
    QtView view;
    EXPECT_EQ(view.ShowMessage("?", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
    EXPECT_EQ(view.ShowMessage("!", MsgIcon::Information, MsgButtons::OkCancel), MsgResult::Cancel);
    EXPECT_EQ(view.ShowMessage("!", MsgIcon::Warning, MsgButtons::Ok), MsgResult::Ok);
    EXPECT_EQ(view.AskInteractiveMode(), MsgResult::No);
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
    EXPECT_EQ(form.Gauge()->maximum(), 5120);
    EXPECT_EQ(form.Gauge()->value(), 2048);
    EXPECT_EQ(form.lblMainBlack()->text().toStdString(), "Trwa pobieranie składników...");
}

// Reads what the body writes to standard error.
template <typename Body>
std::string CaptureStandardError(Body body) {
    std::fflush(stderr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    ::close(pipeEnds[0]);
    return out;
}

TEST(QtViews, TerminalSeesStatusLinesAndProgressInKilobytes) {
    QtView view;
    view.SetEchoToTerminal(true);
    std::string shown = CaptureStandardError([&] {
        view.SetStatus("Trwa pobieranie składników...");
        view.SetStatus("Trwa pobieranie składników...");  // repeated: shown once
        view.SetGaugePosition(0);
        view.SetGaugePosition(100);  // less than 256 kB further: not shown
        view.SetGaugePosition(300);
    });
    EXPECT_EQ(shown, "Trwa pobieranie składników...\n  0 kB\n  300 kB\n");

    QtView quiet;
    EXPECT_EQ(CaptureStandardError([&] { quiet.SetStatus("x"); quiet.SetGaugePosition(5); }), "");
}

}  // namespace
}  // namespace vantorell::qt
