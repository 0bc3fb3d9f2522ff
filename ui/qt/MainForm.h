// The main window: the wizard's banner, its five pages, the status line with the gauge and the
// buttons. It shows what the wizard (app/Wizard) says and hands every click to it.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/Wizard.h"
#include "ui/qt/BusyAnimation.h"

namespace vantorell::qt {

class TMainForm : public QWidget, public IWizardView {
    Q_OBJECT
public:
    // The client area and its limits; the Data model's outer sizes (532 wide, 340 to 550 high)
    // include a frame and a caption bar that the window loses with its title bar.
    static constexpr int kClientWidth = 510;
    static constexpr int kClientHeight = 311;
    static constexpr int kMinClientHeight = 340 - 29;
    static constexpr int kMaxClientHeight = 550 - 29;

    TMainForm();

    // Clicks go to the wizard; onEnd receives the exit code when the program ends there.
    void SetWizard(Wizard* wizard) { wizard_ = wizard; }
    void SetOnEnd(std::function<void(int)> onEnd) { onEnd_ = std::move(onEnd); }
    // Ends the program with code (the window closes without asking).
    void EndProgram(int code);

    // IWizardView
    void SetWelcome(const std::vector<std::string>& lines) override;
    void SetInfoCaption(const std::string& caption) override;
    void ShowPage(int page) override;
    void EnableButtons(bool enabled) override;
    void PlaySearchSign(bool playing) override;
    void PlayCopySign(bool playing) override;
    void ShowResults(bool visible) override;
    void ClearResults() override;
    void AddResult(const std::string& module, const std::string& version,
                   const std::string& newFiles) override;
    void SetVerdict(const std::string& text) override;
    void ShowClosingButtons() override;
    void HideTitleBar() override;

    QLabel* lblMainBlack() const { return lblMainBlack_; }
    QLabel* lblWersjaClient() const { return lblWersjaClient_; }
    QLabel* lblInfo() const { return lblInfo_; }
    QLabel* lblKoniec() const { return lblKoniec_; }
    QProgressBar* Gauge() const { return gauge_; }
    QStackedWidget* Notebook() const { return notebook_; }
    QTextEdit* memWelcome() const { return memWelcome_; }
    QGroupBox* gbWyniki() const { return gbWyniki_; }
    QTreeWidget* ListView1() const { return listView1_; }
    TBusyAnimation* Animation() const { return animation_; }
    TBusyAnimation* Animation1() const { return animation1_; }
    QPushButton* btnDalej() const { return btnDalej_; }
    QPushButton* btnCofnij() const { return btnCofnij_; }
    QPushButton* btnWyjscie() const { return btnWyjscie_; }
    QPushButton* btnUstawienia() const { return btnUstawienia_; }
    QFrame* MainPanel() const { return mainPanel_; }
    QLabel* MainImage() const { return mainImage_; }
    QFrame* Panel1() const { return panel1_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Dispatch(std::optional<int> exitCode);
    void NotebookPageChanged();
    void LayOut();
    bool DragPress(QMouseEvent* event);
    bool DragMove(QMouseEvent* event);

    Wizard* wizard_ = nullptr;
    std::function<void(int)> onEnd_;
    bool ending_ = false;
    std::optional<QPoint> dragOffset_;

    QFrame* mainPanel_;
    QLabel* mainImage_;
    QLabel* lblInfo_;
    QLabel* label1_;
    QLabel* lblWersjaClient_;
    QFrame* panel2_;
    QStackedWidget* notebook_;
    QTextEdit* memWelcome_;
    TBusyAnimation* animation_;
    QGroupBox* gbWyniki_;
    QTreeWidget* listView1_;
    TBusyAnimation* animation1_;
    QLabel* lblKoniec_;
    QFrame* panel1_;
    QLabel* lblMainBlack_;
    QProgressBar* gauge_;
    QPushButton* btnUstawienia_;
    QPushButton* btnCofnij_;
    QPushButton* btnDalej_;
    QPushButton* btnWyjscie_;
};

// clSkyBlue.
inline QColor SkyBlue() {
    return QColor(0xA6, 0xCA, 0xF0);
}

}  // namespace vantorell::qt
