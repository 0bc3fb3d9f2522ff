// The start-up question whether to use the interactive mode; No after 30 seconds.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>

namespace vantorell::qt {

class TInteractiveForm : public QDialog {
    Q_OBJECT
public:
    enum Answer { Yes, No, Cancel };
    // seconds: how long the prompt waits (tests shorten it).
    explicit TInteractiveForm(QWidget* owner, int seconds = 30);
    Answer answer() const { return answer_; }
    QLabel* countdownLabel() const { return countdown_; }
    int counter() const { return counter_; }
    QTimer* closingTimer() { return &closing_; }
    QTimer* countdownTimer() { return &tick_; }
    // What the two timers do when they fire.
    void Tick();
    void TimeOut();

private:
    QLabel* countdown_;
    QTimer tick_;
    QTimer closing_;
    int counter_;
    Answer answer_ = Cancel;
};

}  // namespace vantorell::qt
