// A start by a person that finds another run going asks that run's windows to come to the
// front: the run that holds the lock listens on a local socket private to its user, named after
// the program's folder, and raises its windows when a later start knocks.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace vantorell::qt {

// The socket's name for the program in programFolder run by user: a path in the user's own
// runtime folder where there is one, otherwise a name in the temporary folder.
QString RunningCopyName(const QString& programFolder, const QString& user);

// Listens for knocks while it lives. Only the run that holds the lock may listen, so a socket
// of that name left by a copy that was killed is removed first.
class RunningCopyListener : public QObject {
    Q_OBJECT
public:
    RunningCopyListener(const QString& name, std::function<void()> knocked,
                        QObject* parent = nullptr);
    bool Listening() const { return server_.isListening(); }

private:
    QLocalServer server_;
    std::function<void()> knocked_;
};

// Knocks at the running copy; false when nothing listens (or cannot be reached).
bool KnockAtRunningCopy(const QString& name);

// Brings window, and a dialog it shows, to the front where the window system allows it.
void BringToFront(QWidget* window);

}  // namespace vantorell::qt
