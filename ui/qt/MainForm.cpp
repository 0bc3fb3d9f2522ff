#include "ui/qt/MainForm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantorell::qt {

TMainForm::TMainForm() {
    setObjectName("MainForm");
    setWindowTitle(QStringLiteral("Vantorell"));
    resize(560, 400);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* banner = new QHBoxLayout;
    banner->addStretch();
    banner->addWidget(new QLabel(QStringLiteral("ver."), central));
    lblWersjaClient_ = new QLabel(QStringLiteral("1.xx"), central);
    lblWersjaClient_->setObjectName("lblWersjaClient");
    banner->addWidget(lblWersjaClient_);
    layout->addLayout(banner);
    layout->addStretch();
    gauge_ = new QProgressBar(central);
    gauge_->setObjectName("Gauge");
    gauge_->setVisible(false);
    layout->addWidget(gauge_);
    lblMainBlack_ = new QLabel(QStringLiteral("Oczekiwanie na decyzję użytkownika..."), central);
    lblMainBlack_->setObjectName("lblMainBlack");
    layout->addWidget(lblMainBlack_);
    setCentralWidget(central);
}

}  // namespace vantorell::qt
