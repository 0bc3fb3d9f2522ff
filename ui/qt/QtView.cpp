/*
 * Shows the core's messages, status lines, gauge and folder questions in Qt windows, and falls
 * back to console_ whenever Headless() reports the offscreen or minimal platform. Status text and
 * gauge positions go both to the widgets and to console_. Dialogs take owner_ as parent only while
 * it is visible; otherwise they open without one. ShowSplashStatusLine can point status_ at the
 * splash label, and later SetStatus calls then write there.
 */
#include "ui/qt/QtView.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <algorithm>

#include "ui/qt/InstallDirForms.h"
#include "ui/qt/InteractiveForm.h"

namespace vantorell::qt {

// The platform name is read on every call, so this holds once QApplication exists, including the
// offscreen platform chosen when no display is set.
bool Headless() {
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, MsgIcon icon,
                                            MsgButtons buttons, QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(QApplication::applicationName().isEmpty()
                            ? QStringLiteral("Vantorell")
                            : QApplication::applicationName());
    // CRLF is replaced before lone CR, so "a\r\nb" becomes "a\nb" rather than two line breaks;
    // plain text format keeps "<" from being read as markup.
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QChar('\r'), QChar('\n'));
    box->setText(shown);
    box->setTextFormat(Qt::PlainText);
    switch (icon) {
        case MsgIcon::Error:
            box->setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Warning:
            box->setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Information:
            box->setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Question:
            box->setIcon(QMessageBox::Question);
            break;
        case MsgIcon::None:
            box->setIcon(QMessageBox::NoIcon);
            break;
    }
    switch (buttons) {
        case MsgButtons::Ok:
            box->setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box->button(QMessageBox::Cancel)->setText(QStringLiteral("Anuluj"));
            break;
        case MsgButtons::YesNo:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box->button(QMessageBox::Yes)->setText(QStringLiteral("&Tak"));
            box->button(QMessageBox::No)->setText(QStringLiteral("&Nie"));
            break;
    }
    // This runs after either button set, so the Ok and OkCancel boxes both get this label.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setText(QStringLiteral("OK"));
    return box;
}

MsgResult QtView::ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) {
    if (Headless()) return console_.ShowMessage(text, icon, buttons);
    QWidget* owner = owner_ && owner_->isVisible() ? owner_.data() : nullptr;
    auto box = MakeMessageBox(text, icon, buttons, owner);
    // Closing the box without a button gives another code: it maps to No for YesNo and to Cancel
    // otherwise, even for an Ok-only box.
    switch (box->exec()) {
        case QMessageBox::Ok:
            return MsgResult::Ok;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        default:
            return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
    }
}

void QtView::ProcessEvents() {
    QApplication::processEvents();
}

void QtView::SetStatus(const std::string& text) {
    if (status_) status_->setText(QString::fromStdString(text));
    console_.SetStatus(text);
}

// A watching console wins even when headless; otherwise the view counts as watched only while the
// status label or the gauge is visible.
bool QtView::Watched() {
    if (console_.Watched()) return true;
    if (Headless()) return false;
    return (status_ && status_->isVisible()) || (gauge_ && gauge_->isVisible());
}

// A size beyond the int range is capped, so 3,000,000,000 KB becomes 2147483647.
void QtView::SetGaugeMax(std::int64_t kilobytes) {
    if (gauge_) gauge_->setMaximum(static_cast<int>(std::min<std::int64_t>(kilobytes, INT32_MAX)));
}

void QtView::SetGaugePosition(std::int64_t kilobytes) {
    // A value beyond the bar's range would be ignored and leave the bar short of its end.
    if (gauge_)
        gauge_->setValue(static_cast<int>(
            std::clamp<std::int64_t>(kilobytes, gauge_->minimum(), gauge_->maximum())));
    // console_ receives the unclamped value.
    console_.SetGaugePosition(kilobytes);
}

void QtView::ShowSplashStatusLine() {
    if (splash_) {
        splash_->ShowStatusLine();
        status_ = splash_->Label2();
    }
}

// Any answer other than Yes or No, such as closing the prompt, counts as Cancel.
MsgResult QtView::AskInteractiveMode() {
    if (Headless()) return console_.AskInteractiveMode();
    TInteractiveForm prompt(owner_);
    prompt.exec();
    switch (prompt.answer()) {
        case TInteractiveForm::Yes:
            return MsgResult::Yes;
        case TInteractiveForm::No:
            return MsgResult::No;
        default:
            return MsgResult::Cancel;
    }
}

void QtView::ShowGauge(bool visible) {
    if (gauge_) gauge_->setVisible(visible);
}

std::optional<std::string> QtView::BrowseForFolder(const std::string& caption,
                                                   const std::string& startFolder) {
    // Both headless and a cancelled dialog return nullopt, so the caller cannot tell them apart.
    if (Headless()) return std::nullopt;
    // Qt's own folder dialog: the whole file system, a button for new folders.
    const QString chosen = QFileDialog::getExistingDirectory(
        owner_ && owner_->isVisible() ? owner_.data() : nullptr, QString::fromStdString(caption),
        QString::fromStdString(startFolder),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

// exec blocks until TForm1 closes; answered is passed to it together with the label and
// keepEnabled.
void QtView::RunInstallDirChoice(const std::string& label, bool keepEnabled,
                                 const std::function<bool(InstallDirAnswer)>& answered) {
    if (Headless()) return console_.RunInstallDirChoice(label, keepEnabled, answered);
    TForm1 dialog(owner_ && owner_->isVisible() ? owner_.data() : nullptr, label, keepEnabled,
                  answered);
    dialog.exec();
}

// A headless run or an empty result gives nullopt, which QtDialogs::ChooseFolder turns back into
// installDir unchanged.
std::optional<std::string> QtView::RunInstallDirForm(const std::string& installDir) {
    if (Headless()) return std::nullopt;
    TInstallDirForm dialog(run_, installDir);
    dialog.exec();
    return dialog.result();
}

// The settings dialog comes with its own window.

}  // namespace vantorell::qt
