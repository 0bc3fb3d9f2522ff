/*
 * Asks at start-up, with a visible countdown, whether to switch to interactive mode. Two timers
 * start in the constructor. tick_ fires every second and lowers counter_ shown in the label; the
 * single-shot closing_ fires after the full time and answers No. Yes and No set answer_ and accept
 * the dialog. answer_ stays Cancel when the dialog ends another way, such as Escape.
 */
#include "ui/qt/InteractiveForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vantorell::qt {

TInteractiveForm::TInteractiveForm(QWidget* owner, int seconds)
    : QDialog(owner, Qt::Tool), counter_(seconds) {
    setObjectName("InteractiveForm");
    setWindowTitle(QStringLiteral("Tryb interaktywny"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("Czy przejść w tryb interaktywny?"), this);
    question->setObjectName("Label1");
    question->setAlignment(Qt::AlignCenter);
    layout->addWidget(question);
    countdown_ = new QLabel(this);
    countdown_->setObjectName("lblCountdown");
    countdown_->setAlignment(Qt::AlignCenter);
    layout->addWidget(countdown_);
    auto* buttons = new QHBoxLayout;
    auto* yes = new QPushButton(QStringLiteral("&Tak"), this);
    yes->setObjectName("btnTak");
    auto* no = new QPushButton(QStringLiteral("&Nie"), this);
    no->setObjectName("btnNie");
    buttons->addWidget(yes);
    buttons->addWidget(no);
    layout->addLayout(buttons);
    // A person who started the program and sees the question most likely wants the wizard.
    yes->setDefault(true);
    yes->setFocus();
    connect(yes, &QPushButton::clicked, this, [this] {
        answer_ = Yes;
        accept();
    });
    connect(no, &QPushButton::clicked, this, [this] {
        answer_ = No;
        accept();
    });

    countdown_->setText(QStringLiteral("(%1s)").arg(counter_));
    closing_.setSingleShot(true);
    // E.g. 30 seconds gives a single shot after 30000 ms.
    closing_.setInterval(seconds * 1000);
    connect(&closing_, &QTimer::timeout, this, &TInteractiveForm::TimeOut);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &TInteractiveForm::Tick);
    closing_.start();
    tick_.start();
    // The size is fixed at the layout's preferred size, but at least 240 pixels wide.
    setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
    // Centred on the main window when it is on the screen, otherwise on the screen.
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                       : QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect();
    // An invalid area, with no visible owner and no screen, leaves the window where the system
    // puts it.
    if (area.isValid()) move(area.center() - rect().center());
}

void TInteractiveForm::Tick() {
    // E.g. starting from 30, the first tick shows "(29s)".
    --counter_;
    countdown_->setText(QStringLiteral("(%1s)").arg(counter_));
}

void TInteractiveForm::TimeOut() {
    answer_ = No;
    accept();
}

}  // namespace vantorell::qt
