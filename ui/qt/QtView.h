// The Qt implementation of the core's view interface.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <memory>

#include "base/View.h"
#include "ui/console/ConsoleView.h"
#include "ui/qt/SplashForm.h"

namespace vantorell {
struct RunContext;
}

namespace vantorell::qt {

// Message boxes, event processing, the status line and the gauge. Without a display (the
// offscreen platform) a box that needs an answer writes its text to standard error and takes
// its default answer.
class QtView : public IView {
public:
    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override;
    void ProcessEvents() override;
    void SetStatus(const std::string& text) override;
    void SetGaugeMax(std::int64_t kilobytes) override;
    void SetGaugePosition(std::int64_t kilobytes) override;
    void ShowGauge(bool visible) override;
    void ShowSplashStatusLine() override;
    // A screen shows the status line or the gauge, or status lines go to a terminal.
    bool Watched() override;
    MsgResult AskInteractiveMode() override;
    std::optional<std::string> BrowseForFolder(const std::string& caption,
                                               const std::string& startFolder) override;
    void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                             const std::function<bool(InstallDirAnswer)>& answered) override;
    std::optional<std::string> RunInstallDirForm(const std::string& installDir) override;

    // The run whose folders the folder dialog creates.
    void SetRun(RunContext* run) { run_ = run; }

    void SetSplash(TSplashForm* splash) { splash_ = splash; }
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void SetStatusLabel(QLabel* label) { status_ = label; }
    void SetGauge(QProgressBar* gauge) { gauge_ = gauge; }
    // Also write status lines (and download progress) to standard error.
    void SetEchoToTerminal(bool echo) { console_.SetEchoToTerminal(echo); }

private:
    QPointer<QLabel> status_;
    QPointer<QProgressBar> gauge_;
    QPointer<TSplashForm> splash_;
    QPointer<QWidget> owner_;
    RunContext* run_ = nullptr;
    // What goes to standard error: echoed status lines, and the boxes nobody can see.
    ConsoleView console_;
};

// True when Qt runs without a screen to show windows on.
bool Headless();

// A message box as the program shows it: the program's title, Polish button texts, the text's
// CR LF and CR line ends as line breaks.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, MsgIcon icon,
                                            MsgButtons buttons, QWidget* owner);

}  // namespace vantorell::qt
