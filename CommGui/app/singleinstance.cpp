#include "singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "log.h"
#include "singleinstance_p.h"
#include "userfolder.h"

namespace {

// All a later start says; anything else on the socket is not ours.
const QByteArray kRequest = QByteArrayLiteral("show\n");
// A first start that holds its lock listens a moment later; one that has not
// within this time never will (it could not listen, or it hangs).
constexpr int kConnectMs = 5000;
// Windows' pipes hand the request over only as the first start reads it,
// which a login in its window holds up for as long as 20 s.
constexpr int kWriteMs = 30000;
// A connection that has not sent the request within this time is dropped.
constexpr int kRequestMs = 5000;

QString runningAlready(qint64 pid) {
    return QStringLiteral("Brisvane 已在运行（进程 %1）").arg(pid);
}

}  // namespace

SingleInstance::SingleInstance() {
    const Result<QString> folder = userLockFolder();
    if (!folder) {
        Log::line(QStringLiteral("无法确认是否已有窗口（%1），打开一个新窗口")
                      .arg(folder.failure().message));
        return;
    }
    name = singleinstance::serverName(*folder);
    lock = std::make_unique<QLockFile>(*folder + QStringLiteral("/instance.lock"));
    // Held as long as the window: only a dead holder makes it stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        listen();
        return;
    }
    qint64 pid = 0;
    QString host, app;
    const bool held =
        lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &app);
    lock.reset();
    if (!held) {
        Log::line(QStringLiteral("无法确认是否已有窗口（%1 无法使用），打开一个新窗口")
                      .arg(QDir::toNativeSeparators(*folder + QStringLiteral("/instance.lock"))));
        return;
    }
    forwarded = handOver(pid);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen() {
    // A socket left by a first start that died: the lock says none is alive.
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!server.listen(name))
        Log::line(QStringLiteral("无法接收再次启动的请求（%1）：再次启动会另开一个窗口")
                      .arg(server.errorString()));
}

bool SingleInstance::handOver(qint64 pid) {
    singleinstance::letComeForward(pid);
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    // Short sleeps: the holder may be between taking its lock and listening.
    unsigned long sleepMs = 5;
    for (;;) {
        socket.connectToServer(name);
        if (socket.waitForConnected(
                static_cast<int>(std::max<qint64>(0, kConnectMs - clock.elapsed()))))
            break;
        if (clock.elapsed() >= kConnectMs) {
            Log::line(
                runningAlready(pid) +
                QStringLiteral("，但没有回应（%1）：打开一个新窗口").arg(socket.errorString()));
            return false;
        }
        socket.abort();
        QThread::msleep(sleepMs);
        sleepMs = std::min(sleepMs * 2, 100ul);
    }
    socket.write(kRequest);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kWriteMs)) {
    }
    if (socket.bytesToWrite() > 0) {
        Log::line(
            runningAlready(pid) +
            QStringLiteral("，但没有收下请求（%1）：打开一个新窗口").arg(socket.errorString()));
        return false;
    }
    socket.disconnectFromServer();
    Log::line(runningAlready(pid) + QStringLiteral("，已请它把窗口提到前面"));
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
        QTimer::singleShot(kRequestMs, peer, [peer] { peer->abort(); });
        // What a start that has ended already sent is there already.
        read(peer);
    }
}

void SingleInstance::read(QLocalSocket* peer) {
    const QByteArray got = peer->peek(kRequest.size());
    if (got.size() < kRequest.size() && kRequest.startsWith(got)) return;  // more to come
    peer->disconnect(this);
    peer->abort();
    if (got != kRequest) {
        Log::line(QStringLiteral("忽略了一个不是再次启动的本地连接"));
        return;
    }
    Log::line(QStringLiteral("Brisvane 又一次启动：已把窗口提到前面"));
    emit asked();
}

void SingleInstance::serve(QWidget* window) {
    connect(this, &SingleInstance::asked, window, [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        // A question the window waits on stays in front of it.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    });
}
