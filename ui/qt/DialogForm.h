// The window of a settings dialog: shown modally for one core dialog, whose handlers its buttons
// call; Escape and the close box count as the dialog's "&Anuluj" (CancelClick).
#pragma once

#include <QAbstractButton>
#include <QDialog>

namespace vantorell::qt {

template <class Dialog, class View>
class DialogForm : public QDialog, public View {
public:
    void ShowModal(Dialog& dialog) override {
        Attach(dialog);
        exec();
        dialog_ = nullptr;
    }
    void Close() override { done(QDialog::Accepted); }
    // Connects the buttons to dialog without running the window (ShowModal does both).
    void Attach(Dialog& dialog) { dialog_ = &dialog; }
    void reject() override {
        if (dialog_)
            dialog_->CancelClick();
        else
            QDialog::reject();
    }

protected:
    DialogForm() : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

    // A click of button reaches Handler while a dialog is attached.
    template <void (Dialog::*Handler)()>
    void Forward(QAbstractButton* button) {
        QObject::connect(button, &QAbstractButton::clicked, this, [this] {
            if (dialog_) (dialog_->*Handler)();
        });
    }

    Dialog* dialog_ = nullptr;
};

}  // namespace vantorell::qt
