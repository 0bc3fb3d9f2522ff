#include "ui/qt/InteractiveForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorell::qt {

TInteractiveForm::TInteractiveForm(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName("InteractiveForm");
    setWindowTitle(QStringLiteral("Tryb interaktywny"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("Czy przejść w tryb interaktywny?"), this);
    layout->addWidget(question);
    countdown_ = new QLabel(this);
    countdown_->setObjectName("lblCountdown");
    layout->addWidget(countdown_);
    auto* buttons = new QHBoxLayout;
    auto* yes = new QPushButton(QStringLiteral("&Tak"), this);
    yes->setObjectName("btnTak");
    auto* no = new QPushButton(QStringLiteral("&Nie"), this);
    no->setObjectName("btnNie");
    buttons->addWidget(yes);
    buttons->addWidget(no);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, [this] {
        answer_ = Yes;
        accept();
    });
    connect(no, &QPushButton::clicked, this, [this] {
        answer_ = No;
        accept();
    });

    counter_ = 30;
    countdown_->setText(QStringLiteral("(%1s)").arg(counter_));
    closing_.setSingleShot(true);
    closing_.setInterval(30 * 1000);
    connect(&closing_, &QTimer::timeout, this, &TInteractiveForm::TimeOut);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &TInteractiveForm::Tick);
    closing_.start();
    tick_.start();
}

void TInteractiveForm::Tick() {
    --counter_;
    countdown_->setText(QStringLiteral("(%1s)").arg(counter_));
}

void TInteractiveForm::TimeOut() {
    answer_ = No;
    accept();
}

}  // namespace vantorell::qt
