// A network outage in the middle of a run: a relay between the client and the
// simulated platform resets and then refuses every connection for a while.
// Requests that never reached the platform are tried again by the schedule;
// a post that went out without a reply is never sent twice.
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <set>
#include <thread>

#include "logcapture.h"
#include "outageproxy.h"
#include "testsupport.h"

namespace {

const char* const kCells = "/api/study/process/getCellByTopicId";
const QString kKey = QStringLiteral("断网T师");
constexpr int kCells6 = 6;

Json fixture() {
    return oneStudent(Json::array({plainCourse("c-o", "断网", kCells6)}));
}

// The real waits, each second lasting 50 ms: the retries come at 0.25, 0.75,
// 1.75, 3.75, 6.75 s and then every 3 s, and a 2 s outage (40 of its seconds)
// is over by the fourth.
RetrySchedule fastSchedule(int limitSeconds = 600) {
    RetrySchedule schedule;
    schedule.limitSeconds = limitSeconds;
    schedule.second = std::chrono::milliseconds(50);
    return schedule;
}

}  // namespace

class TestOutage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void schedule_data();
    void schedule();
    void run_data();
    void run();
    void stopCutsTheWaitShort();

private:
    int stored();

    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<OutageProxy> proxy;
    std::unique_ptr<quorvel> client;
    std::shared_ptr<RecordingPacer> pacer;
};

void TestOutage::init() {
    cwd = std::make_unique<TempCwd>();
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    proxy = std::make_unique<OutageProxy>(server->port());
    client = std::make_unique<quorvel>(Endpoint{proxy->origin(), kSiteOrigin, "", server->caPem()});
    client->http().setTimeLimits(kTestLimits);
    pacer = std::make_shared<RecordingPacer>();
    client->setPacing(pacer, std::make_shared<SeededRandom>());
    QCOMPARE(client->login("stu", "pw", ""), 1);
    client->getCourseList();
    server->clearRequests();
}

void TestOutage::cleanup() {
    client.reset();
    proxy.reset();
    server.reset();
    cwd.reset();
}

int TestOutage::stored() {
    return client->getLastRec().at("stu").at("c-o").at("1").get<int>();
}

// The real program's schedule: 5, 10, 20, 40, then 60 s, and never past 10 minutes.
void TestOutage::schedule_data() {
    QTest::addColumn<int>("retry");
    QTest::addColumn<int>("elapsed");  // seconds since the request's first try
    QTest::addColumn<int>("wait");
    QTest::newRow("first") << 1 << 0 << 5;
    QTest::newRow("second") << 2 << 5 << 10;
    QTest::newRow("fourth") << 4 << 35 << 40;
    QTest::newRow("fifth") << 5 << 75 << 60;
    QTest::newRow("the last one repeats") << 9 << 375 << 60;
    QTest::newRow("cut to the limit") << 12 << 560 << 40;
    QTest::newRow("limit reached: give up") << 13 << 600 << 0;
    QTest::newRow("past the limit") << 13 << 640 << 0;
}

void TestOutage::schedule() {
    QFETCH(int, retry);
    QFETCH(int, elapsed);
    QFETCH(int, wait);
    QCOMPARE(RetrySchedule().waitBefore(retry, std::chrono::seconds(elapsed)), wait);
}

void TestOutage::run_data() {
    QTest::addColumn<int>("outageMs");  // from the pause before the third post; 0: none
    QTest::addColumn<int>("limit");     // the schedule's limit, in its seconds
    QTest::addColumn<QString>("path");  // a request the platform holds back, once
    QTest::addColumn<int>("nth");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("failure");  // QuorvelError::Kind when not finished
    QTest::addColumn<int>("posts");    // posts the platform received
    QTest::addColumn<int>("saved");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<QString>("logged");

    const int none = -1;
    QTest::newRow("a 2 s outage is ridden out")
        << 2000 << 600 << "" << 0 << true << none << kCells6 << kCells6 << true << "网络已恢复";
    // The schedule gives up after 1 s; the outage lasts far longer, however slow the machine.
    QTest::newRow("an outage past the limit stops the run, count saved")
        << 60000 << 20 << "" << 0 << false << int(QuorvelError::Kind::Unreachable) << 2 << 2 << true
        << "次后仍未恢复";
    QTest::newRow("a post whose reply never comes is not sent again")
        << 0 << 600 << kPosts << 3 << false << int(QuorvelError::Kind::TimedOut) << 3 << 2 << false
        << "第 3 个课件的提交已发出但没有收到回复，结果未知";
    QTest::newRow("a read that timed out is tried again")
        << 0 << 600 << kCells << 1 << true << none << kCells6 << kCells6 << true
        << "网络已恢复：第 1 次重试成功";
}

void TestOutage::run() {
    QFETCH(int, outageMs);
    QFETCH(int, limit);
    QFETCH(QString, path);
    QFETCH(int, nth);
    QFETCH(bool, finished);
    QFETCH(int, failure);
    QFETCH(int, posts);
    QFETCH(int, saved);
    QFETCH(bool, retried);
    QFETCH(QString, logged);

    client->setRetry(fastSchedule(limit));
    if (!path.isEmpty()) {
        client->http().setTimeLimits(kStallLimits);
        server->failOn(path.toStdString(), nth, sim::Fault::stallFor(kLongStall));
    }
    // Pause 3k-2 comes before the post on cell k.
    pacer->onPause = [&](int pause) {
        if (outageMs > 0 && pause == 7) proxy->outage(std::chrono::milliseconds(outageMs));
    };
    QSignalSpy retries(client.get(), &quorvel::retrying);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    RunStop stop;
    const RunOutcome outcome = client->doFlashComment1(kKey, 1, QString(), &stop);
    const qint64 ms = clock.elapsed();

    QCOMPARE(outcome.finished(), finished);
    QCOMPARE(outcome.failure.has_value(), !finished);
    if (!finished) QCOMPARE(int(*outcome.failure), failure);
    QCOMPARE(outcome.postUnknown(), failure == int(QuorvelError::Kind::TimedOut));
    // Each cell at most once, whatever the outage did to the connections.
    std::multiset<std::string> cells;
    for (const auto& request : server->requests(kPosts)) cells.insert(request.field("cellId"));
    QCOMPARE(int(cells.size()), posts);
    QCOMPARE(int(std::set<std::string>(cells.begin(), cells.end()).size()), posts);
    QCOMPARE(stored(), saved);
    QCOMPARE(outcome.saved, saved);

    QCOMPARE(!retries.isEmpty(), retried);
    if (retried) {
        // Counted down second by second from the first wait, 5 s.
        QCOMPARE(retries.first(), (QList<QVariant>{5, 1}));
        QCOMPARE(retries.at(4), (QList<QVariant>{1, 1}));
        QCOMPARE(retries.at(5), (QList<QVariant>{0, 1}));
    }
    const QStringList lines = log.lines();
    int tries = 0;
    for (const auto& args : retries)
        if (args.at(0).toInt() == 0) ++tries;
    // One line for each retry, when its wait begins.
    QCOMPARE(
        int(lines.filter(QRegularExpression("^网络中断（.*），\\d+ 秒后第 \\d+ 次重试$")).size()),
        tries);
    QVERIFY2(lines.join('\n').contains(logged), qPrintable(lines.join('\n')));
    if (outageMs > 0 && finished)
        QVERIFY2(ms >= outageMs, "the run went on only once the outage was over");
    qInfo("%s: %lld ms, %d retries", QTest::currentDataTag(), ms, tries);
}

// A stop (a close of the window) ends a wait before trying again at once.
void TestOutage::stopCutsTheWaitShort() {
    RetrySchedule schedule;  // real seconds: the first wait is 5 s
    client->setRetry(schedule);
    pacer->onPause = [&](int pause) {
        if (pause == 4) proxy->outage(std::chrono::seconds(30));
    };
    using Clock = std::chrono::steady_clock;
    RunStop stop;
    Clock::time_point stoppedAt;
    std::thread stopper;
    connect(client.get(), &quorvel::retrying, this, [&](int seconds, int) {
        if (seconds != 5 || stopper.joinable()) return;
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stoppedAt = Clock::now();
            stop.request();
        });
    });
    const RunOutcome outcome = client->doFlashComment1(kKey, 1, QString(), &stop);
    const Clock::time_point returned = Clock::now();
    QVERIFY(stopper.joinable());
    stopper.join();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(returned - stoppedAt).count();
    QCOMPARE(outcome.end, RunOutcome::End::Stopped);
    // Of the 5 s wait more than 4 s were left.
    QVERIFY2(ms < 2000, qPrintable(QString("the run ended %1 ms after the stop").arg(qint64(ms))));
    QCOMPARE(stored(), 1);
    QCOMPARE(server->requests(kPosts).size(), size_t(1));
}

QTEST_GUILESS_MAIN(TestOutage)
#include "tst_outage.moc"
