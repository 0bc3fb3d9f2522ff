// A test hook: clicks buttons by their text, one after another, each as soon as a visible and
// enabled button with that text appears in any window. A step "?<path>" clicks nothing and
// waits until a file exists at path, so that a click can wait for a moment of the run that no
// window shows. The end-to-end tests drive the real program through it (the environment
// variable VANTORELL_TEST_CLICKS, steps separated by "|").
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace vantorell::qt {

class ScriptedClicks : public QObject {
    Q_OBJECT
public:
    explicit ScriptedClicks(QStringList texts, QObject* parent = nullptr);
    // From VANTORELL_TEST_CLICKS; nullptr when it is not set.
    static ScriptedClicks* FromEnvironment(QObject* parent);
    int remaining() const { return static_cast<int>(texts_.size()); }

private:
    void Poll();
    QStringList texts_;
    QTimer timer_;
};

}  // namespace vantorell::qt
