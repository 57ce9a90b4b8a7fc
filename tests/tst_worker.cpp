// The worker thread: each run has its own stop, made before the run starts,
// and the run's outcome is there when it signals its end.
#include <QSignalSpy>
#include <QtTest>

#include "docomment.h"
#include "testsupport.h"

namespace {

const QString kKey = QStringLiteral("批量T师");

Json fixture() {
    return oneStudent(Json::array({plainCourse("c-b", "批量", 4)}));
}

}  // namespace

class TestWorker : public QObject {
    Q_OBJECT

private slots:
    void stopBeforeTheRunBegins_data();
    void stopBeforeTheRunBegins();
};

void TestWorker::stopBeforeTheRunBegins_data() {
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("a stop asked for between setInfo and start") << true;
    QTest::newRow("no stop") << false;
}

void TestWorker::stopBeforeTheRunBegins() {
    QFETCH(bool, stopFirst);
    TempCwd cwd;
    const auto sim = loggedInSim(fixture());
    QVERIFY(sim);

    doComment worker(*sim->client);
    QSignalSpy finished(&worker, &doComment::finish);
    worker.setInfo(kKey, 1, QString());
    // The stop made by setInfo is the run's: no start-up of the thread can lose it.
    if (stopFirst) QVERIFY(worker.stopAndWait(std::chrono::seconds(0)));
    worker.start();
    QVERIFY(worker.waitEnded(30000));
    QTRY_COMPARE(finished.size(), 1);
    const RunOutcome outcome = worker.lastOutcome();
    QCOMPARE(outcome.end, stopFirst ? RunOutcome::End::Stopped : RunOutcome::End::Finished);
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(stopFirst ? 0 : 4));

    // The next run has a stop of its own: the earlier request does not reach it.
    worker.setInfo(kKey, 2, QString());
    worker.start();
    QVERIFY(worker.waitEnded(30000));
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(worker.lastOutcome().end, RunOutcome::End::Finished);
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(stopFirst ? 4 : 8));
}

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
