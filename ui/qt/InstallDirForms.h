// The two installation-folder dialogs: TForm1 ("Wybór katalogu instalacji") with the wizard's
// finding and three answers, and TInstallDirForm ("Wybór katalogu instalacji..."), a folder tree
// with a button for new folders. Their logic is app/InstallDir; these windows show and forward.
#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <optional>
#include <string>

#include "base/View.h"

namespace vantorell {
struct RunContext;
}

namespace vantorell::qt {

class TForm1 : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 506;
    static constexpr int kClientHeight = 85;
    TForm1(QWidget* owner, const std::string& label, bool keepEnabled,
           std::function<bool(InstallDirAnswer)> answered);
    QLabel* Label1() const { return label1_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    QPushButton* Button3() const { return button3_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Answer(InstallDirAnswer answer);

    std::function<bool(InstallDirAnswer)> answered_;
    bool closing_ = false;
    QLabel* label1_;
    QPushButton* button1_;
    QPushButton* button2_;
    QPushButton* button3_;
};

class TInstallDirForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 275;
    static constexpr int kClientHeight = 320;
    // installDir: the folder to open on (empty: the tree's default position). run: for the check
    // of "&OK" and the folders "&Nowy folder" creates (nullptr: no check, and the button does
    // nothing).
    TInstallDirForm(RunContext* run, const std::string& installDir);
    // The folder taken with "&OK", ending with a separator; nullopt otherwise.
    const std::optional<std::string>& result() const { return result_; }
    // The folder selected in the tree (system form, no trailing separator); empty when none.
    std::string SelectedFolder() const;
    // The folder "&OK" takes now: the one the user chose in the tree, or else the folder the
    // dialog opened on; empty when there is neither.
    std::string ChosenFolder() const;
    void SelectFolder(const std::string& folder);
    QTreeView* ShellTreeView1() const { return tree_; }
    QToolButton* SpeedButton1() const { return speedButton1_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    // "&Nowy folder" with the name already given (the input box's answer).
    void CreateFolder(const std::string& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ExpandTo(const QModelIndex& index);
    void ShowSelected();
    void UserChose();
    void Accept();

    RunContext* run_;
    QFileSystemModel* model_;
    QTreeView* tree_;
    QToolButton* speedButton1_;
    QPushButton* button1_;
    QPushButton* button2_;
    std::optional<std::string> result_;
    // The folder the dialog opened on (system form, no trailing separator), kept selected
    // while the tree loads its levels in the background, until the user chooses another.
    QString start_;
    bool userChose_ = false;
};

}  // namespace vantorell::qt
