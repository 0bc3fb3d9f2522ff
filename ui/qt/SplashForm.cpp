/*
 * Builds the splash window by hand with fixed geometry: a navy 420 x 160 window, a white panel
 * inset 10 pixels on each side, a large red title, a hidden word-wrapping status label and a
 * version label in the corner. The window is centred on the primary screen. ShowStatusLine later
 * lifts the title and reveals the status label beneath it.
 */
#include "ui/qt/SplashForm.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

namespace vantorell::qt {

TSplashForm::TSplashForm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("SplashForm");
    resize(420, 160);
    setAutoFillBackground(true);
    QPalette navy = palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(navy);
    setCursor(Qt::WaitCursor);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setGeometry(10, 10, 400, 140);
    panel->setAutoFillBackground(true);  // does not take the parent's background
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);

    label1_ = new QLabel(QStringLiteral("Trwa aktualizacja oprogramowania..."), panel);
    label1_->setObjectName("Label1");
    QFont big = label1_->font();
    big.setPointSize(14);
    big.setBold(true);
    big.setItalic(true);
    label1_->setFont(big);
    label1_->setStyleSheet("color: red");
    label1_->setAlignment(Qt::AlignCenter);
    // The title covers y 45 to 85 and the status label y 60 to 100, so they overlap until
    // ShowStatusLine moves the title.
    label1_->setGeometry(0, 45, 400, 40);

    label2_ = new QLabel(panel);
    label2_->setObjectName("Label2");
    label2_->setAlignment(Qt::AlignCenter);
    label2_->setGeometry(5, 60, 390, 40);
    label2_->setWordWrap(true);
    label2_->setVisible(false);

    versionLabel_ = new QLabel(QStringLiteral("Vantorell"), panel);
    versionLabel_->setObjectName("Label3");
    versionLabel_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    versionLabel_->setGeometry(200, 110, 195, 25);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // With no primary screen the window keeps the position the window system gives it.
        move(screen->geometry().center() - rect().center());
    }
}

void TSplashForm::ShowStatusLine() {
    // At y 5 the title spans 5 to 45, which clears the status label starting at 60.
    label1_->move(label1_->x(), 5);
    label2_->setVisible(true);
}

}  // namespace vantorell::qt
