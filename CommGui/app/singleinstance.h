// One window per desktop, as KeePassXC and qBittorrent have it: the first start
// in the user's session holds a lock in the user's lock folder (userfolder.h)
// and listens beside it; a later start finds the lock held, asks the first to
// bring its window forward and ends. A lock left by a process that died is
// taken over.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalSocket;
class QWidget;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Takes the lock and listens, or hands over to the process that holds it.
    // Where neither works (no lock folder, a holder that does not answer) it
    // says so in the log and the start goes on with a window of its own.
    SingleInstance();
    ~SingleInstance() override;

    // Another process holds the window and was asked to show it: this start
    // ends, with status 0.
    bool handedOver() const { return forwarded; }
    // From now on each later start brings window forward, and a message box over it.
    void serve(QWidget* window);

signals:
    // A later start asked for the window.
    void asked();

private:
    void listen();
    bool handOver(qint64 pid);
    void accept();
    void read(QLocalSocket* peer);

    QString name;  // what the first start listens on
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
    bool forwarded = false;
};
