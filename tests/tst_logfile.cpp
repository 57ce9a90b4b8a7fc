// The log's copy in brisvane.log: whole lines appended, the size cap with one
// older file, and a file that cannot be written.
#include <QtTest>
#include <thread>

#include "filebytes.h"
#include "log.h"
#include "logcapture.h"
#include "tempcwd.h"

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Log::toFile(QString()); }
    void appendsWholeLines();
    void wholeLinesFromThreads();
    void keepsOneOlderFile();
    void unwritable_data();
    void unwritable();
};

void TestLogFile::appendsWholeLines() {
    TempCwd cwd;
    writeAll("brisvane.log", "earlier run\n");
    LogCapture capture;
    Log::toFile("brisvane.log");
    Log::line(QStringLiteral("扫描到课件：开场-->视频"));
    Log::line(std::string("评论：{\"code\": 1}"));
    QCOMPARE(readAll("brisvane.log"),
             QByteArray("earlier run\n扫描到课件：开场-->视频\n评论：{\"code\": 1}\n"));
    // The usual output keeps every line.
    QCOMPARE(capture.lines(), QStringList({"扫描到课件：开场-->视频", "评论：{\"code\": 1}"}));
}

void TestLogFile::wholeLinesFromThreads() {
    TempCwd cwd;
    LogCapture capture;
    Log::toFile("brisvane.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Log::line(QStringLiteral("线程%1 第%2行").arg(t).arg(i));
        });
    for (auto& thread : threads) thread.join();
    const QList<QByteArray> lines = readAll("brisvane.log").split('\n');
    QCOMPARE(lines.size(), 801);  // the last is empty: every line ends with its newline
    QRegularExpression whole(QStringLiteral("^线程[0-3] 第[0-9]+行$"));
    for (int i = 0; i < 800; ++i)
        QVERIFY2(whole.match(QString::fromUtf8(lines[i])).hasMatch(), lines[i].constData());
}

// At the cap the file moves to brisvane.log.1 (replacing the one before) and
// a new one starts: the two together hold the latest lines, each whole.
void TestLogFile::keepsOneOlderFile() {
    TempCwd cwd;
    LogCapture capture;
    const qint64 cap = 300;
    Log::toFile("brisvane.log", cap);
    QByteArray all;
    for (int i = 0; i < 100; ++i) {
        const QString text = QStringLiteral("第 %1 行：发布").arg(i, 3, 10, QLatin1Char('0'));
        Log::line(text);
        all += text.toUtf8() + '\n';
    }
    const QByteArray older = readAll("brisvane.log.1");
    const QByteArray current = readAll("brisvane.log");
    QVERIFY(!QFile::exists("brisvane.log.2"));
    QVERIFY(older.size() <= cap && older.size() > cap / 2);
    QVERIFY(current.size() <= cap && !current.isEmpty());
    QVERIFY(older.endsWith('\n') && current.endsWith('\n'));
    QVERIFY(all.endsWith(older + current));
    QVERIFY(all.contains('\n' + older));  // starts at a line's start
    QCOMPARE(capture.lines().size(), 100);
}

void TestLogFile::unwritable_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("directory");  // make path a directory first
    QTest::newRow("a directory named brisvane.log") << "brisvane.log" << true;
    QTest::newRow("a full device") << "/dev/full" << false;
}

// Said once; the program and its usual output go on.
void TestLogFile::unwritable() {
    QFETCH(QString, path);
    QFETCH(bool, directory);
    TempCwd cwd;
    if (directory) QVERIFY(QDir().mkdir(path));
    LogCapture capture;
    Log::toFile(path);
    for (int i = 0; i < 5; ++i) Log::line(QStringLiteral("行 %1").arg(i));
    const QStringList lines = capture.lines();
    QCOMPARE(lines.filter("行 ").size(), 5);
    const QStringList notices = lines.filter(path + ": cannot be written");
    QCOMPARE(notices.size(), 1);
    QCOMPARE(lines.size(), 6);
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
