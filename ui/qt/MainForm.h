// The main window. It holds the wizard's status line, gauge and version label; the pages of the
// wizard are filled in by the wizard.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>

namespace vantorell::qt {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm();
    QLabel* lblMainBlack() const { return lblMainBlack_; }
    QLabel* lblWersjaClient() const { return lblWersjaClient_; }
    QProgressBar* Gauge() const { return gauge_; }

private:
    QLabel* lblMainBlack_;
    QLabel* lblWersjaClient_;
    QProgressBar* gauge_;
};

}  // namespace vantorell::qt
