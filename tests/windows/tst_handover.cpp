// A second start on Windows, where the first start listens on a named pipe
// (one namespace for the whole machine, so the name is the user's own) and
// holds its lock in the user's temporary folder: a later start hands over to
// it, and the first is asked for its window.
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>

#include "singleinstance.h"
#include "singleinstance_p.h"
#include "userfolder.h"

class TestHandOver : public QObject {
    Q_OBJECT

private slots:
    void pipeIsTheUsers();
    void laterStartHandsOver();
};

// Named after the user's security identifier, whatever the folder; only its hash.
void TestHandOver::pipeIsTheUsers() {
    const QString name = singleinstance::serverName(QStringLiteral("C:/one"));
    QCOMPARE(singleinstance::serverName(QStringLiteral("D:/two")), name);
    QVERIFY2(QRegularExpression("^brisvane-[0-9a-f]{16}$").match(name).hasMatch(),
             qPrintable(name));
}

void TestHandOver::laterStartHandsOver() {
    const Result<QString> folder = userLockFolder();
    QVERIFY(folder);
    QVERIFY2(QDir(*folder).absolutePath().startsWith(QDir(QDir::tempPath()).absolutePath()),
             qPrintable(*folder));
    SingleInstance first;
    QVERIFY(!first.handedOver());
    QVERIFY(QFileInfo::exists(*folder + QStringLiteral("/instance.lock")));
    QSignalSpy asked(&first, &SingleInstance::asked);
    // In a thread of its own: a pipe's write ends only as the first start,
    // in this thread's event loop, reads it.
    bool handedOver = false;
    std::unique_ptr<QThread> later(
        QThread::create([&handedOver] { handedOver = SingleInstance().handedOver(); }));
    later->start();
    QVERIFY(asked.wait(20000));
    QVERIFY(later->wait(20000));
    QVERIFY(handedOver);
}

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
