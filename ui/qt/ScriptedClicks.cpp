#include "ui/qt/ScriptedClicks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace vantorell::qt {

ScriptedClicks::ScriptedClicks(QStringList texts, QObject* parent)
    : QObject(parent), texts_(std::move(texts)) {
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &ScriptedClicks::Poll);
    timer_.start();
}

ScriptedClicks* ScriptedClicks::FromEnvironment(QObject* parent) {
    const char* script = std::getenv("VANTORELL_TEST_CLICKS");
    if (!script || !*script) return nullptr;
    return new ScriptedClicks(QString::fromUtf8(script).split('|'), parent);
}

void ScriptedClicks::Poll() {
    if (texts_.isEmpty()) {
        timer_.stop();
        return;
    }
    if (texts_.front().startsWith('?')) {
        if (!QFileInfo::exists(texts_.front().mid(1))) return;
        std::fprintf(stderr, "[test] found %s\n", texts_.front().mid(1).toUtf8().constData());
        texts_.removeFirst();
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->text() != texts_.front() || !button->isVisible() || !button->isEnabled())
                continue;
            std::fprintf(stderr, "[test] click %s\n", texts_.front().toUtf8().constData());
            texts_.removeFirst();
            // The click may run a whole wizard step. It runs after this call, so that the timer
            // goes on meanwhile (Qt never fires a timer inside its own handler): a later step
            // can click a button the step leaves enabled, as a person can.
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
    }
}

}  // namespace vantorell::qt
