// The splash window shown while the program starts and during the unattended run.
#pragma once

#include <QLabel>
#include <QWidget>

namespace vantorell::qt {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    TSplashForm();
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }  // the status line of the unattended run
    QLabel* VersionLabel() const { return versionLabel_; }
    // Label1 moves to the top, Label2 appears.
    void ShowStatusLine();

private:
    QLabel* label1_;
    QLabel* label2_;
    QLabel* versionLabel_;
};

}  // namespace vantorell::qt
