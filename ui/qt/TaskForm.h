// The task settings dialog "Ustawienia zadania...": shows the controls and forwards their events
// to the dialog's logic (scheduler/TaskDialog.h).
#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <map>
#include <memory>

#include "scheduler/TaskDialog.h"

namespace vantorell {
struct RunContext;
}

namespace vantorell::qt {

// A spin edit with free text and no bounds: the arrows (and the arrow keys) move its number by
// one and write it back as a plain decimal; every change of the text is signalled.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);
    void setText(const QString& text);
    void stepBy(int steps) override;
    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

class TTaskForma : public QDialog, public ITaskFormView {
    Q_OBJECT
public:
    // centreOn: the window the dialog is centred on (the main window), or none.
    explicit TTaskForma(QWidget* centreOn = nullptr);

    // Opens the dialog for one use, as the settings dialog's "Ustawienia zadania" does.
    static void Execute(RunContext& run, QWidget* centreOn);
    static void Execute(TaskScheduler& scheduler, IView& messages, const std::string& programFile,
                        QWidget* centreOn);

    // Forwards the controls' events to form (ShowModal does this and then runs the dialog).
    void Attach(::vantorell::TaskDialog& form);

    bool DayChecked(std::uint16_t bit) override;
    void SetDayChecked(std::uint16_t bit, bool checked) override;
    std::string HourText() override;
    void SetHourText(const std::string& text) override;
    std::string MinuteText() override;
    void SetMinuteText(const std::string& text) override;
    std::string UserText() override;
    void SetUserText(const std::string& text) override;
    std::string PasswordText() override;
    void SetPasswordText(const std::string& text) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& preset, bool masked) override;
    // Without a screen there is nobody to answer: the dialog is not shown and closes at once.
    void ShowModal(::vantorell::TaskDialog& form) override;
    void Close() override;

    QCheckBox* DayBox(std::uint16_t bit) const { return days_.at(bit); }
    TSpinEdit* seGodzina() const { return seGodzina_; }
    TSpinEdit* seMinuty() const { return seMinuty_; }
    QLineEdit* edtUser() const { return edtUser_; }
    QLineEdit* edtPass() const { return edtPass_; }
    QPushButton* btnOk() const { return btnOk_; }
    QPushButton* btnCancel() const { return btnCancel_; }
    QPushButton* btnDelete() const { return btnDelete_; }
    bool Closed() const { return closed_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> centreOn_;
    std::map<std::uint16_t, QCheckBox*> days_;
    TSpinEdit* seGodzina_;
    TSpinEdit* seMinuty_;
    QLineEdit* edtUser_;
    QLineEdit* edtPass_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    QPushButton* btnDelete_;
    bool closed_ = false;
};

// The dialog's input box: caption, prompt and preset answer, the answer shown as "*" when
// masked.
std::unique_ptr<QInputDialog> MakeInputBox(QWidget* owner, const std::string& caption,
                                           const std::string& prompt, const std::string& preset,
                                           bool masked);

}  // namespace vantorell::qt
