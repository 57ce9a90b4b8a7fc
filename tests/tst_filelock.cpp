// The lock beside file.json against a holder in another process: waited for
// while held, given up after the wait with a reason, taken over when its
// holder was killed.
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include "error.h"
#include "filebytes.h"
#include "filelock.h"
#include "tempcwd.h"

class TestFileLock : public QObject {
    Q_OBJECT

private slots:
    void otherProcess_data();
    void otherProcess();
};

void TestFileLock::otherProcess_data() {
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("kill");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("taken");

    // The waits that end by themselves are far longer than the holds they outlast.
    QTest::newRow("released within the wait") << 400 << false << 30000 << true;
    QTest::newRow("held past the wait") << 60000 << false << 300 << false;
    // No wait at all: only a lock taken over at the first try is taken.
    QTest::newRow("holder killed: taken over at once") << 60000 << true << 0 << true;
}

void TestFileLock::otherProcess() {
    QFETCH(int, holdMs);
    QFETCH(bool, kill);
    QFETCH(int, waitMs);
    QFETCH(bool, taken);

    TempCwd cwd;
    const QString path = cwd.path("file.json");
    QProcess holder;
    holder.start(RECORDS_HELPER, {"hold", path, QString::number(holdMs)});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    if (kill) {
        holder.kill();  // SIGKILL or TerminateProcess: no chance to let go
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY2(QFile::exists(path + ".lock"), "a killed holder leaves its lock file");
    }

    QElapsedTimer clock;
    clock.start();
    QString error;
    QByteArray found;
    try {
        const FileLock lock(path, waitMs);
        found = readAll(path);
    } catch (const QuorvelError& e) {
        error = QString::fromUtf8(e.what());
    }
    const qint64 waited = clock.elapsed();
    QCOMPARE(error.isEmpty(), taken);
    // The holder writes the file just before it lets go: found, it was waited for.
    if (taken) QCOMPARE(found, kill ? QByteArray() : QByteArray("held"));
    if (!taken) {
        QVERIFY2(error.contains(QString("held by process %1").arg(holder.processId())),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QString("after %1 ms").arg(waitMs)), qPrintable(error));
        QVERIFY2(waited >= waitMs, qPrintable(QString("gave up after %1 ms").arg(waited)));
        // Given up while the holder still holds it, not when it let go.
        QCOMPARE(holder.state(), QProcess::Running);
    }
    holder.kill();
    holder.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
