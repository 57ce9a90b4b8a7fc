// The log's copy in brisvane.log: whole lines appended after the local date
// and time, the size cap with one older file, and a file that cannot be written.
#include <QtTest>
#include <thread>

#include "filebytes.h"
#include "log.h"
#include "logcapture.h"
#include "tempcwd.h"

namespace {

// A file line's start: the local date and time, then one blank.
const QRegularExpression kStamp(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) "));

QDateTime toSecond(QDateTime t) {
    return t.addMSecs(-t.time().msec());
}

// The file's bytes without each line's time, which must lie between from and
// to (local time) and never go back; a line without one fails the test.
QByteArray unstamped(const QByteArray& bytes, const QDateTime& from, const QDateTime& to) {
    QByteArray out;
    QDateTime last = toSecond(from);
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty()) continue;
        const QString text = QString::fromUtf8(line);
        const QRegularExpressionMatch m = kStamp.match(text);
        if (!m.hasMatch()) {
            qWarning("no time: %s", line.constData());
            return "<a line without its time>";
        }
        const QDateTime at =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!at.isValid() || at < last || at > to) {
            qWarning("time out of order or range: %s", line.constData());
            return "<a time out of order>";
        }
        last = at;
        out += text.mid(m.capturedLength()).toUtf8() + '\n';
    }
    return out;
}

}  // namespace

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Log::toFile(QString()); }
    void lineFormat_data();
    void lineFormat();
    void boundedText_data();
    void boundedText();
    void appendsWholeLines();
    void wholeLinesFromThreads();
    void keepsOneOlderFile();
    void unwritable_data();
    void unwritable();
};

void TestLogFile::lineFormat_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fileOnly");      // Log::fileLine instead of Log::line
    QTest::addColumn<QByteArray>("inFile");  // after the time and its blank
    QTest::addColumn<QStringList>("onOutput");

    const QString start = QStringLiteral("Brisvane 1.0 启动（进程 4242）");
    QTest::newRow("Chinese") << QStringLiteral("登录失败：密码错误") << false
                             << QByteArray("登录失败：密码错误")
                             << QStringList{"登录失败：密码错误"};
    QTest::newRow("a reply") << QStringLiteral("评论：{\"code\": 1}") << false
                             << QByteArray("评论：{\"code\": 1}")
                             << QStringList{"评论：{\"code\": 1}"};
    QTest::newRow("empty") << QString() << false << QByteArray() << QStringList{QString()};
    QTest::newRow("control characters escaped")
        << QStringLiteral("课\n件\x1b[31m") << false << QByteArray("课\\n件\\x1b[31m")
        << QStringList{QStringLiteral("课\\n件\\x1b[31m")};
    // A forged time after a newline stays inside the one line.
    QTest::newRow("forged second line")
        << QStringLiteral("名称\n2020-01-01 00:00:00 伪造") << false
        << QByteArray("名称\\n2020-01-01 00:00:00 伪造")
        << QStringList{QStringLiteral("名称\\n2020-01-01 00:00:00 伪造")};
    // Python's splitlines() and many viewers break a line there.
    QTest::newRow("line and paragraph separators escaped")
        << QStringLiteral("名称\u2028伪造\u2029行") << false
        << QByteArray("名称\\u2028伪造\\u2029行")
        << QStringList{QStringLiteral("名称\\u2028伪造\\u2029行")};
    // A right-to-left override shows "gpj.exe" as "exe.jpg".
    QTest::newRow("bidi controls escaped")
        << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j")
        << false
        << QByteArray("a\\u202ab\\u202bc\\u202cd\\u202de\\u202ef\\u2066g\\u2067h\\u2068i\\u2069j")
        << QStringList{QStringLiteral(
               "a\\u202ab\\u202bc\\u202cd\\u202de\\u202ef\\u2066g\\u2067h\\u2068i\\u2069j")};
    QTest::newRow("zero-width characters escaped")
        << QStringLiteral("课\u200B件\uFEFF") << false << QByteArray("课\\u200b件\\ufeff")
        << QStringList{QStringLiteral("课\\u200b件\\ufeff")};
    // A name holding a backslash and an n is not an escaped newline.
    QTest::newRow("a backslash doubled")
        << QStringLiteral("名称\\n\n") << false << QByteArray("名称\\\\n\\n")
        << QStringList{QStringLiteral("名称\\\\n\\n")};
    QTest::newRow("the start's line: the file alone")
        << start << true << start.toUtf8() << QStringList();

    // A line is cut at 4 KiB as written, at a character's end, and says how
    // many of its bytes were left out.
    const QString chinese = QString(3000, QChar(0x62d2));  // 拒, 3 bytes each
    const QByteArray chineseKept =
        QString(1365, QChar(0x62d2)).toUtf8() + "…（另有 4905 字节未记入日志）";
    QTest::newRow("a long line cut at a character")
        << chinese << false << chineseKept << QStringList{QString::fromUtf8(chineseKept)};
    const QString emoji = QStringLiteral("a") + QString(1364, QChar(0x62d2)) + QStringLiteral("😀b");
    const QByteArray emojiKept =
        "a" + QString(1364, QChar(0x62d2)).toUtf8() + "…（另有 5 字节未记入日志）";
    QTest::newRow("a surrogate pair kept whole")
        << emoji << false << emojiKept << QStringList{QString::fromUtf8(emojiKept)};
    // Escapes take room as written: 1024 of \x01 fill the line.
    const QByteArray controlsKept =
        QByteArray("\\x01").repeated(1024) + "…（另有 976 字节未记入日志）";
    QTest::newRow("escapes count as written") << QString(2000, QChar(1)) << false << controlsKept
                                              << QStringList{QString::fromUtf8(controlsKept)};
}

// Each line of the file is "YYYY-MM-DD HH:MM:SS " (local time) and the line;
// standard output gets the line as it is.
void TestLogFile::lineFormat() {
    QFETCH(QString, text);
    QFETCH(bool, fileOnly);
    QFETCH(QByteArray, inFile);
    QFETCH(QStringList, onOutput);

    TempCwd cwd;
    LogCapture capture;
    const QDateTime from = toSecond(QDateTime::currentDateTime());
    Log::toFile("brisvane.log");
    if (fileOnly)
        Log::fileLine(text);
    else
        Log::line(text);
    const QDateTime to = QDateTime::currentDateTime();

    const QByteArray bytes = readAll("brisvane.log");
    QVERIFY2(bytes.endsWith('\n') && bytes.count('\n') == 1, bytes.constData());
    const QString line = QString::fromUtf8(bytes.chopped(1));
    const QRegularExpressionMatch m = kStamp.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    const QDateTime at =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(at >= from && at <= to, qPrintable(line));
    QCOMPARE(line.mid(m.capturedLength()).toUtf8(), inFile);
    QCOMPARE(capture.lines(), onOutput);
}

void TestLogFile::boundedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    const QChar refused(0x62d2);  // 拒, 3 bytes
    QTest::newRow("short") << QStringLiteral("平台拒绝了") << QStringLiteral("平台拒绝了");
    QTest::newRow("2 KiB exactly") << QString(2048, 'x') << QString(2048, 'x');
    QTest::newRow("one byte more")
        << QString(2049, 'x') << QString(2048, 'x') + QStringLiteral("…（另有 1 字节未记入日志）");
    QTest::newRow("cut at a character")
        << QString(1000, refused)
        << QString(682, refused) + QStringLiteral("…（另有 954 字节未记入日志）");
    QTest::newRow("8 MB") << QString(8 * 1024 * 1024, 'x')
                          << QString(2048, 'x') +
                                 QStringLiteral("…（另有 8386560 字节未记入日志）");
}

// Outside text is kept to its first 2 KiB, cut at a character's end.
void TestLogFile::boundedText() {
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(::boundedText(text), kept);
    QCOMPARE(QString::fromStdString(::boundedText(text.toStdString())), kept);
}

void TestLogFile::appendsWholeLines() {
    TempCwd cwd;
    writeAll("brisvane.log", "earlier run\n");
    LogCapture capture;
    const QDateTime from = QDateTime::currentDateTime();
    Log::toFile("brisvane.log");
    Log::line(QStringLiteral("扫描到课件：开场-->视频"));
    Log::line(std::string("评论：{\"code\": 1}"));
    const QByteArray bytes = readAll("brisvane.log");
    QVERIFY(bytes.startsWith("earlier run\n"));
    QCOMPARE(unstamped(bytes.mid(12), from, QDateTime::currentDateTime()),
             QByteArray("扫描到课件：开场-->视频\n评论：{\"code\": 1}\n"));
    // The usual output keeps every line.
    QCOMPARE(capture.lines(), QStringList({"扫描到课件：开场-->视频", "评论：{\"code\": 1}"}));
}

void TestLogFile::wholeLinesFromThreads() {
    TempCwd cwd;
    LogCapture capture;
    const QDateTime from = QDateTime::currentDateTime();
    Log::toFile("brisvane.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Log::line(QStringLiteral("线程%1 第%2行").arg(t).arg(i));
        });
    for (auto& thread : threads) thread.join();
    const QList<QByteArray> lines =
        unstamped(readAll("brisvane.log"), from, QDateTime::currentDateTime()).split('\n');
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
    const QDateTime from = QDateTime::currentDateTime();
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
    const QDateTime to = QDateTime::currentDateTime();
    const QByteArray text = unstamped(older, from, to) + unstamped(current, from, to);
    QVERIFY(all.endsWith(text));
    QVERIFY(all.contains('\n' + text));  // starts at a line's start
    QCOMPARE(capture.lines().size(), 100);
}

void TestLogFile::unwritable_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("directory");  // make path a directory first
    QTest::newRow("a directory named brisvane.log") << "brisvane.log" << true;
    // Linux's; the Windows build runs the rest.
    if (QFile::exists("/dev/full")) QTest::newRow("a full device") << "/dev/full" << false;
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
