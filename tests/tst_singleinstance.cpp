// One window per desktop: a later start, in this process or as the program
// run again from any folder, brings the first start's window forward and
// ends; what else comes on its socket changes nothing; a first start that
// died leaves its place to the next.
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <optional>

#include "filebytes.h"
#include "logcapture.h"
#include "singleinstance.h"
#include "singleinstance_p.h"
#include "userfolder.h"

namespace {

// The program offscreen, in a folder of its own; its output kept.
class Program {
public:
    explicit Program(QStringList arguments = {}) {
        process.setWorkingDirectory(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BRISVANE_PROGRAM), arguments);
    }
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(20000);
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    // Everything it wrote to standard output so far.
    QString output() {
        out += QString::fromUtf8(process.readAllStandardOutput());
        return out;
    }
    QProcess process;

private:
    QTemporaryDir folder;
    QString out;
};

// Up with its window: its start line is in its log, written once the start
// holds the lock and listens.
bool upWithWindow(Program& program) {
    for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
        if (readAll(program.path("brisvane.log")).contains("启动（进程")) return true;
        if (program.process.state() == QProcess::NotRunning) return false;
        program.process.waitForReadyRead(50);
    }
    return false;
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void laterStartBringsWindowForward_data();
    void laterStartBringsWindowForward();
    void otherRequestsChangeNothing_data();
    void otherRequestsChangeNothing();
    void opensItsOwnWhenNoneAnswers_data();
    void opensItsOwnWhenNoneAnswers();
    void programStartedAgain();
};

void TestSingleInstance::laterStartBringsWindowForward_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("behind another window") << "behind";
    QTest::newRow("minimized") << "minimized";
    QTest::newRow("under its message box") << "box";
}

void TestSingleInstance::laterStartBringsWindowForward() {
    QFETCH(QString, state);
    SingleInstance first;
    QVERIFY(!first.handedOver());
    QWidget window;
    first.serve(&window);
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    QMessageBox box(QMessageBox::Question, "Brisvane", "?", QMessageBox::Yes | QMessageBox::No,
                    &window);
    if (state == "minimized") window.showMinimized();
    if (state == "box") {
        box.open();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
    }

    LogCapture log;
    QSignalSpy asked(&first, &SingleInstance::asked);
    SingleInstance later;
    QVERIFY(later.handedOver());
    QVERIFY(asked.wait(20000));
    QVERIFY(!window.isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), state == "box" ? &box : &window);
    QCOMPARE(log.lines(),
             QStringList({QStringLiteral("Brisvane 已在运行（进程 %1），已请它把窗口提到前面")
                              .arg(QCoreApplication::applicationPid()),
                          QStringLiteral("Brisvane 又一次启动：已把窗口提到前面")}));
}

void TestSingleInstance::otherRequestsChangeNothing_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("keptOpen");
    QTest::newRow("another word") << QByteArray("hello\n") << false;
    QTest::newRow("bytes, not text") << QByteArray("\xff\x00\xfe\n", 4) << false;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("cut short") << QByteArray("sho") << false;
    QTest::newRow("cut short, kept open") << QByteArray("sho") << true;
    QTest::newRow("silent, kept open") << QByteArray() << true;
    QTest::newRow("a long stream") << QByteArray(1 << 20, 'x') << true;
}

// Anything but a later start's request is dropped, a silent peer after a
// while; the next start is served as ever.
void TestSingleInstance::otherRequestsChangeNothing() {
    QFETCH(QByteArray, sent);
    QFETCH(bool, keptOpen);
    SingleInstance first;
    QVERIFY(!first.handedOver());
    QSignalSpy asked(&first, &SingleInstance::asked);
    const Result<QString> folder = userLockFolder();
    QVERIFY(folder);

    QLocalSocket peer;
    QSignalSpy dropped(&peer, &QLocalSocket::disconnected);
    peer.connectToServer(singleinstance::serverName(*folder));
    QVERIFY(peer.waitForConnected(10000));
    peer.write(sent);
    if (keptOpen) {
        // The first start drops it, from its own event loop.
        QVERIFY(dropped.wait(30000));
    } else {
        peer.disconnectFromServer();
    }

    SingleInstance later;
    QVERIFY(later.handedOver());
    QVERIFY(asked.wait(20000));
    QCOMPARE(asked.count(), 1);
}

void TestSingleInstance::opensItsOwnWhenNoneAnswers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");  // a pattern of the one log line
    QTest::newRow("a holder that does not listen")
        << "silent"
        << QStringLiteral("^Brisvane 已在运行（进程 %1），但没有回应（.+）：打开一个新窗口$")
               .arg(QCoreApplication::applicationPid());
    QTest::newRow("no runtime folder")
        << "no folder"
        << "^无法确认是否已有窗口（没有可用的运行时文件夹（XDG_RUNTIME_DIR）），打开一个新窗口$";
}

// Where no first start can be asked, a start goes on with a window of its
// own, saying why: the account's lock still keeps two runs of one account apart.
void TestSingleInstance::opensItsOwnWhenNoneAnswers() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), temporary = qgetenv("TMPDIR");
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    std::optional<QLockFile> held;
    if (kind == "silent") {
        const Result<QString> folder = userLockFolder();
        QVERIFY(folder);
        held.emplace(*folder + "/instance.lock");
        QVERIFY(held->tryLock(0));
    } else {
        // Nor the folder Qt falls back to, in the temporary folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(notAFolder.fileName()));
        qputenv("TMPDIR", QFile::encodeName(notAFolder.fileName()));
    }
    LogCapture log;
    const bool handedOver = SingleInstance().handedOver();
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
    QVERIFY(!handedOver);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(QRegularExpression(said).match(log.lines().constFirst()).hasMatch(),
             qPrintable(log.lines().constFirst()));
}

// The program itself started again, from another folder: it ends with status
// 0 and writes nothing, the first window is asked forward; --help and
// --version answer without a word to it; once the first start has died, the
// next takes its place.
void TestSingleInstance::programStartedAgain() {
    Program first;
    QVERIFY(upWithWindow(first));
    const QString raised = QStringLiteral("Brisvane 又一次启动：已把窗口提到前面\n");
    int raises = 0;

    for (const QStringList& arguments :
         {QStringList(), QStringList{"--version"}, QStringList{"--help"}, QStringList()}) {
        Program again(arguments);
        QVERIFY2(again.process.waitForFinished(30000), qPrintable(arguments.join(' ')));
        QCOMPARE(again.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.process.exitCode(), 0);
        if (arguments.isEmpty()) {
            QCOMPARE(again.output(),
                     QStringLiteral("Brisvane 已在运行（进程 %1），已请它把窗口提到前面\n")
                         .arg(first.process.processId()));
            QVERIFY(QDir(again.path("."))
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            ++raises;
            QTRY_COMPARE_WITH_TIMEOUT(first.output().count(raised), raises, 20000);
        }
    }
    QCOMPARE(first.output(), raised + raised);
    QCOMPARE(first.process.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.process.processId()), SIGKILL);
    QVERIFY(first.process.waitForFinished(20000));
    Program next;
    QVERIFY(upWithWindow(next));
    Program third;
    QVERIFY(third.process.waitForFinished(30000));
    QCOMPARE(third.process.exitCode(), 0);
    QCOMPARE(third.output(), QStringLiteral("Brisvane 已在运行（进程 %1），已请它把窗口提到前面\n")
                                 .arg(next.process.processId()));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
