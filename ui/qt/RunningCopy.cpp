/*
 * Gives each program folder and user its own local socket name, listens on it in the running copy,
 * lets a later start knock at it, and raises a window on request. The name is a hash of folder and
 * user. The listener removes a leftover socket only when its own listen fails with "address in
 * use", and then tries once more. Each accepted connection counts as one knock.
 */
#include "ui/qt/RunningCopy.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QWidget>

namespace vantorell::qt {

QString RunningCopyName(const QString& programFolder, const QString& user) {
    // cleanPath makes "/opt/x/" and "/opt/x" give the same key, and the newline keeps the folder
    // and the user apart.
    const QByteArray key = (QDir::cleanPath(programFolder) + '\n' + user).toUtf8();
    const QString name =
        QStringLiteral("vantorell-") +
        QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(name);
    // A bare name is left for QLocalServer and QLocalSocket to place in their own default folder.
    return name;
}

RunningCopyListener::RunningCopyListener(const QString& name, std::function<void()> knocked,
                                         QObject* parent)
    : QObject(parent), knocked_(std::move(knocked)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name) && server_.serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name);
        // The result of this second try is not checked here. Listening() reports it.
        server_.listen(name);
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // All pending connections are drained, so several knocks queued together call knocked_
        // once each.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // The knock carries nothing: the connection itself is the request.
            socket->disconnectFromServer();
            socket->deleteLater();
            if (knocked_) knocked_();
        }
    });
}

bool KnockAtRunningCopy(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    // Waits at most one second. An unreachable or absent listener gives false.
    if (!socket.waitForConnected(1000)) return false;
    socket.disconnectFromServer();
    return true;
}

void BringToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace vantorell::qt
