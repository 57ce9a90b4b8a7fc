// What the program's file code does through each platform's own calls, built
// for Linux and for Windows: whole writes that replace a file, whole reads
// that refuse what is not a file, the cleanup of cut-off writes, and the
// record file's bytes, in folders with Chinese names.
#include <QDir>
#include <QtTest>

#include "atomicfile.h"
#include "error.h"
#include "filebytes.h"
#include "recordfile.h"
#include "regularfile.h"
#include "tempcwd.h"

class TestPlatformFiles : public QObject {
    Q_OBJECT

private slots:
    void replaceWhole_data();
    void replaceWhole();
    void readRefuses_data();
    void readRefuses();
    void saveFails();
    void leftTemporaries();
    void recordBytes();
};

void TestPlatformFiles::replaceWhole_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << "plain" << QByteArray("{\"a\": 1}");
    // No text mode anywhere: line ends, ^Z and NUL come back as written.
    QTest::newRow("binary bytes") << "bytes" << QByteArray("a\r\nb\n\x1a\0c", 9);
    QTest::newRow("Chinese folder and text") << QStringLiteral("课程 记录") << QByteArray("课程");
    QTest::newRow("empty") << "empty" << QByteArray();
}

// Written twice, so that the second write replaces an existing file.
void TestPlatformFiles::replaceWhole() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, bytes);
    TempCwd cwd;
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/file.json");
    writeAtomically(path, "older, longer content that must not survive");
    writeAtomically(path, bytes);
    const Result<std::optional<QByteArray>> read = readRegularFile(path);
    QVERIFY(read && read.value());
    QCOMPARE(*read.value(), bytes);
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"file.json"});
}

void TestPlatformFiles::readRefuses_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("error");  // "" when it is read without one
    QTest::newRow("nothing there") << "none" << false << "";
    QTest::newRow("a folder") << "folder" << true << "cannot read 文件/file.json";
    QTest::newRow("no folder") << "no folder" << false << "";
}

void TestPlatformFiles::readRefuses() {
    QFETCH(QString, setup);
    QFETCH(bool, found);
    QFETCH(QString, error);
    TempCwd cwd;
    if (setup != "no folder") QVERIFY(QDir().mkdir(QStringLiteral("文件")));
    if (setup == "folder") QVERIFY(QDir().mkdir(QStringLiteral("文件/file.json")));
    const Result<std::optional<QByteArray>> read =
        readRegularFile(QStringLiteral("文件/file.json"));
    QString failed;
    if (!read) {
        QCOMPARE(read.failure().kind, QuorvelError::Kind::FileUnreadable);
        failed = read.failure().message;
    }
    QCOMPARE(!read || read.value(), found);
    QVERIFY2(error.isEmpty() ? failed.isEmpty() : failed.startsWith(error), qPrintable(failed));
}

// A save into a folder that is not there says which file and leaves nothing.
void TestPlatformFiles::saveFails() {
    TempCwd cwd;
    try {
        writeAtomically(QStringLiteral("缺少/file.json"), "x");
        QFAIL("saved into a missing folder");
    } catch (const QuorvelError& e) {
        QCOMPARE(e.kind(), QuorvelError::Kind::SaveFailed);
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.startsWith("无法为 缺少/file.json 创建临时文件："), qPrintable(message));
    }
    QVERIFY(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Only names a cut-off write of that file leaves are removed.
void TestPlatformFiles::leftTemporaries() {
    TempCwd cwd;
    const QStringList gone{"file.json.tmp-a1B2c3", "file.json.tmp-zzzzzz"};
    const QStringList kept{"file.json", "file.json.tmp-abc", "file.json.tmp-abcdefg",
                           "other.json.tmp-abcdef", "file.json.lock"};
    for (const QString& name : gone + kept) writeAll(name, "x");
    removeLeftTemporaries(QStringLiteral("file.json"));
    QStringList left = QDir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList expected = kept;
    expected.sort();
    QCOMPARE(left, expected);
}

// The same counts give the same bytes on every platform, Python's json.dumps
// form with ASCII escapes (a user may carry file.json to another computer).
void TestPlatformFiles::recordBytes() {
    TempCwd cwd;
    QVERIFY(QDir().mkdir(QStringLiteral("学生")));
    RecordFile records(QStringLiteral("学生/file.json"));
    QCOMPARE(records.addCourses(QStringLiteral("张三"), {"c-1", QStringLiteral("课程-2")}),
             QString());
    records.saveCount(QStringLiteral("张三"), QStringLiteral("课程-2"), 3, 7);
    QCOMPARE(readAll(QStringLiteral("学生/file.json")),
             QByteArray(R"({"\u5f20\u4e09": {"c-1": {"1": 0, "2": 0, "3": 0, "4": 0}, )"
                        R"("\u8bfe\u7a0b-2": {"1": 0, "2": 0, "3": 7, "4": 0}}})"));
}

QTEST_GUILESS_MAIN(TestPlatformFiles)
#include "tst_platformfiles.moc"
