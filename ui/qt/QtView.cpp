#include "ui/qt/QtView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "ui/qt/InteractiveForm.h"

namespace vantorell::qt {

bool Headless() {
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

MsgResult QtView::ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) {
    MsgResult defaultAnswer = buttons == MsgButtons::YesNo      ? MsgResult::No
                              : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                                                : MsgResult::Ok;
    if (Headless()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return defaultAnswer;
    }
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationName());
    box.setText(QString::fromStdString(text));
    box.setIcon(icon == MsgIcon::Error         ? QMessageBox::Critical
                : icon == MsgIcon::Warning     ? QMessageBox::Warning
                : icon == MsgIcon::Information ? QMessageBox::Information
                                               : QMessageBox::Question);
    switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    switch (box.exec()) {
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

void QtView::ProcessEvents() { QApplication::processEvents(); }

void QtView::SetStatus(const std::string& text) {
    if (status_) status_->setText(QString::fromStdString(text));
    if (echo_ && text != lastStatus_) std::fprintf(stderr, "%s\n", text.c_str());
    lastStatus_ = text;
    lastEchoKb_ = -1;
}

void QtView::SetGaugeMax(std::int64_t kilobytes) {
    if (gauge_) gauge_->setMaximum(static_cast<int>(std::min<std::int64_t>(kilobytes, INT32_MAX)));
}

void QtView::SetGaugePosition(std::int64_t kilobytes) {
    if (gauge_) gauge_->setValue(static_cast<int>(std::min<std::int64_t>(kilobytes, INT32_MAX)));
    // Progress on a terminal: at most one line per 256 kB moved.
    if (echo_ && (lastEchoKb_ < 0 || kilobytes - lastEchoKb_ >= 256 || kilobytes < lastEchoKb_)) {
        std::fprintf(stderr, "  %lld kB\n", static_cast<long long>(kilobytes));
        lastEchoKb_ = kilobytes;
    }
}

void QtView::ShowSplashStatusLine() {
    if (splash_) {
        splash_->ShowStatusLine();
        status_ = splash_->Label2();
    }
}

MsgResult QtView::AskInteractiveMode() {
    if (Headless()) {
        std::fprintf(stderr, "Czy przejść w tryb interaktywny? Nie\n");
        return MsgResult::No;
    }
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

}  // namespace vantorell::qt
