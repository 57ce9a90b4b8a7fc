// file.json held open by another process without delete sharing, as a virus
// scanner, a backup or a sync tool holds it: a run waits for it and loses no
// count; a hold past the save's limit fails the save, saying so in Chinese,
// with the old file as it was.
//
// Set by the caller: BRISVANE_TEST_SIM_ORIGIN and BRISVANE_TEST_SIM_CA, the
// simulated platform in a process of its own (see tst_remotesim).
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <functional>
#include <memory>

#include "atomicfile.h"
#include "filebytes.h"
#include "log.h"
#include "quorvelcore.h"
#include "tempcwd.h"

namespace {

// Pauses at once; a hook may act at a pause (1-based).
class HookedPauses : public Pacer {
public:
    bool sleepSeconds(int, RunStop& stop) override {
        if (onPause) onPause(++pauses);
        return !stop.requested();
    }
    std::function<void(int)> onPause;
    int pauses = 0;
};

class FirstDraw : public RandomSource {
public:
    int uniform(int lo, int) override { return lo; }
};

// holdopen in a process of its own, holding path until its standard input is
// closed or for ms; false when it did not say it holds it.
bool hold(QProcess& holder, const QString& path, int ms) {
    holder.start(HOLDOPEN, {path, QString::number(ms)});
    return holder.waitForReadyRead(30000) && holder.readLine().trimmed() == "held";
}

}  // namespace

class TestScanner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void heldDuringRun();
    void heldPastTheLimit();
};

void TestScanner::initTestCase() {
    for (const char* name : {"BRISVANE_TEST_SIM_ORIGIN", "BRISVANE_TEST_SIM_CA"})
        if (qEnvironmentVariableIsEmpty(name))
            QFAIL(qPrintable(QString("%1 is not set").arg(name)));
}

// Held from just after the first cell's save until the run says that the
// second cell's save waits for it: the save waits, and the run goes on to the
// end once the file is let go.
void TestScanner::heldDuringRun() {
    TempCwd cwd;
    quorvel client(Endpoint{qEnvironmentVariable("BRISVANE_TEST_SIM_ORIGIN").toStdString(),
                            "https://www.quorvel.test",
                            qEnvironmentVariable("BRISVANE_TEST_SIM_CA").toStdString(), ""});
    auto pacer = std::make_shared<HookedPauses>();
    client.setPacing(pacer, std::make_shared<FirstDraw>());
    QCOMPARE(client.login("demo", "demo-pass-2026", ""), 1);
    QCOMPARE(client.getCourseList().size(), 3);

    // The pauses of a cell: before the post, after it, after its save. Past
    // the save's own 30 s, a hold never let go only fails the run.
    QProcess holder;
    bool held = false;
    pacer->onPause = [&](int pause) {
        if (pause == 3) held = hold(holder, cwd.path("file.json"), 60000);
    };
    // The log's lines; the line that says the save waits lets the file go.
    QStringList lines;
    Log::setSink([&](const QString& text) {
        lines << text;
        if (text.contains("file.json 被另一个程序占用")) holder.closeWriteChannel();
    });
    const auto restore = qScopeGuard([] { Log::setSink(nullptr); });
    RunStop stop;
    const RunOutcome outcome =
        client.doFlashComment1(QStringLiteral("Three cells2026春王老师"), 1, "", &stop);
    QVERIFY(held);
    QVERIFY2(outcome.finished(), qPrintable(outcome.reason));
    QCOMPARE(outcome.saved, 3);
    QCOMPARE(readAll("file.json"),
             QByteArray(R"({"demo": {"c-math": {"1": 0, "2": 0, "3": 0, "4": 0}, )"
                        R"("c-three": {"1": 3, "2": 0, "3": 0, "4": 0}, )"
                        R"("c-eng": {"1": 0, "2": 0, "3": 0, "4": 0}}})"));
    // Said while it waited, and when it was saved.
    QCOMPARE(lines.filter("file.json 被另一个程序占用").size(), 1);
    QCOMPARE(lines.filter("file.json 已保存").size(), 1);
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);
}

// Held far longer than a scanner holds a file: the save gives up after about
// 30 s, in Chinese, and leaves the old file and no temporary one.
void TestScanner::heldPastTheLimit() {
    TempCwd cwd;
    writeAll("file.json", "old");
    QProcess holder;
    QVERIFY(hold(holder, cwd.path("file.json"), 120000));
    QElapsedTimer clock;
    clock.start();
    QString error;
    try {
        writeAtomically("file.json", "new");
    } catch (const QuorvelError& e) {
        QCOMPARE(e.kind(), QuorvelError::Kind::SaveFailed);
        error = QString::fromUtf8(e.what());
    }
    const qint64 waited = clock.elapsed();
    holder.kill();
    holder.waitForFinished(30000);
    QVERIFY2(error.startsWith("无法用临时文件替换 file.json（已重试 30 秒）："), qPrintable(error));
    QVERIFY2(waited >= 29000, qPrintable(QString("gave up after %1 ms").arg(waited)));
    QCOMPARE(readAll("file.json"), QByteArray("old"));
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{"file.json"});
}

QTEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
