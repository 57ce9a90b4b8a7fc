// Each cell is posted once on the platform, whatever the connection does after
// the platform has read a post: it is never sent again, neither by curl nor by
// the retry schedule, and the run stops naming the cell whose outcome is
// unknown. A platform that closes idle connections costs nothing.
#include <QSignalSpy>
#include <QtTest>
#include <map>

#include "logcapture.h"
#include "outageproxy.h"
#include "testsupport.h"

namespace {

const QString kKey = QStringLiteral("一次T师");
constexpr int kCells = 5;
// Nothing here is held back: limits far above what a loaded machine needs.
const TimeLimits kLimits{std::chrono::seconds(20), std::chrono::seconds(60)};

// Posts made on each cell, by cell number.
std::map<int, int> madePerCell(const sim::SimServer& server) {
    std::map<int, int> made;
    for (const auto& post : server.requests(kPosts))
        ++made[QString::fromStdString(post.field("cellId")).mid(1).toInt()];  // "x3": cell 3
    return made;
}

}  // namespace

class TestPostOnce : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectionDiesAfterThePost_data();
    void connectionDiesAfterThePost();
    void idleConnectionsClosed_data();
    void idleConnectionsClosed();

private:
    // A client in front of the platform, or of the relay when there is one.
    void connect(bool viaRelay);
    RunOutcome run();

    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<OutageProxy> proxy;
    std::unique_ptr<quorvel> client;
    std::shared_ptr<RecordingPacer> pacer;
};

void TestPostOnce::init() {
    cwd = std::make_unique<TempCwd>();
    server = std::make_unique<sim::SimServer>(
        oneStudent(Json::array({plainCourse("c-1", "一次", kCells)})));
    QVERIFY(server->start());
    proxy = std::make_unique<OutageProxy>(server->port());
}

void TestPostOnce::cleanup() {
    client.reset();
    proxy.reset();
    server.reset();
    cwd.reset();
}

void TestPostOnce::connect(bool viaRelay) {
    client = std::make_unique<quorvel>(
        Endpoint{viaRelay ? proxy->origin() : server->origin(), kSiteOrigin, "", server->caPem()});
    client->http().setTimeLimits(kLimits);
    pacer = std::make_shared<RecordingPacer>();
    client->setPacing(pacer, std::make_shared<SeededRandom>());
    RetrySchedule quick;
    quick.second = std::chrono::milliseconds(20);
    client->setRetry(quick);
    QCOMPARE(client->login("stu", "pw", ""), 1);
    client->getCourseList();
}

RunOutcome TestPostOnce::run() {
    RunStop stop;
    return client->doFlashComment1(kKey, 1, QString(), &stop);
}

void TestPostOnce::connectionDiesAfterThePost_data() {
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<int>("nth");        // the post it strikes; 0: every one it applies to
    QTest::addColumn<QString>("relay");  // a command for the relay; empty: no relay
    QTest::addColumn<int>("unknown");    // the cell the run stops at

    // The platform reads the post and makes it, then:
    QTest::newRow("resets the reused connection") << sim::Fault::reset() << 3 << "" << 3;
    QTest::newRow("closes the reused connection") << sim::Fault::drop() << 3 << "" << 3;
    QTest::newRow("resets every reused connection")
        << sim::Fault::reset().onReusedOnly() << 0 << "" << 1;
    QTest::newRow("resets, then refuses connections for 1 s")
        << sim::Fault::reset() << 3 << "arm refuse 1000" << 3;
    QTest::newRow("resets, then resets new connections for 1 s")
        << sim::Fault::reset() << 3 << "arm reset 1000" << 3;
}

void TestPostOnce::connectionDiesAfterThePost() {
    QFETCH(sim::Fault, fault);
    QFETCH(int, nth);
    QFETCH(QString, relay);
    QFETCH(int, unknown);

    connect(!relay.isEmpty());
    if (!relay.isEmpty()) proxy->command(relay.toStdString(), "armed");
    server->clearRequests();
    server->failOn(kPosts, nth, fault);

    LogCapture log;
    const RunOutcome stopped = run();
    QCOMPARE(stopped.end, RunOutcome::End::PostFailed);
    QVERIFY(stopped.postUnknown());
    QCOMPARE(stopped.count, unknown - 1);
    QCOMPARE(stopped.saved, unknown - 1);
    const QString named =
        QStringLiteral("第 %1 个课件的提交已发出但没有收到回复，结果未知").arg(unknown);
    QVERIFY2(log.lines().join('\n').contains(named), qPrintable(log.lines().join('\n')));
    // Every cell up to the unknown one was made exactly once, and no later one.
    std::map<int, int> once;
    for (int cell = 1; cell <= unknown; ++cell) once[cell] = 1;
    QCOMPARE(madePerCell(*server), once);

    // The user presses 一键开始 again against a platform that behaves: the run
    // goes on from the unknown cell, and every other cell stays made once.
    server->clearFaults();
    // The outage began when the platform reset the post's connection.
    if (!relay.isEmpty()) QVERIFY(proxy->next("down") && proxy->next("up"));
    const RunOutcome resumed = run();
    QVERIFY(resumed.finished());
    QCOMPARE(resumed.skipped, unknown - 1);
    std::map<int, int> total = madePerCell(*server);
    QCOMPARE(total[unknown], 2);
    total.erase(unknown);
    for (int cell = 1; cell <= kCells; ++cell)
        if (cell != unknown) QCOMPARE(total[cell], 1);
}

void TestPostOnce::idleConnectionsClosed_data() {
    QTest::addColumn<int>("idleMs");
    // Far above the moment curl takes between its handshake and its request,
    // however loaded the machine: a close then would be a real race.
    QTest::newRow("closed 300 ms after each reply") << 300;
    QTest::newRow("closed after 1 s idle") << 1000;
}

// The platform closes each keep-alive connection once it has been idle,
// without reading a next request: curl finds it closed and opens another.
void TestPostOnce::idleConnectionsClosed() {
    QFETCH(int, idleMs);

    connect(true);
    proxy->command("idle " + std::to_string(idleMs), "idle");
    QVERIFY(proxy->quiet());  // the login's connection is closed before the walk
    server->clearRequests();
    // Pause 3k-2 comes before the post on cell k and 3k-1 after it. The run's
    // pause outlasts the platform's patience: each post finds every connection
    // the client kept closed, however long the machine took to get there.
    int freshPosts = 0;
    long connectionsBefore = 0;
    pacer->onPause = [&](int pause) {
        if (pause % 3 == 1) {
            QVERIFY(proxy->quiet());
            connectionsBefore = client->http().connectionsMade();
        } else if (pause % 3 == 2 && client->http().connectionsMade() == connectionsBefore + 1) {
            ++freshPosts;
        }
    };
    const RunOutcome outcome = run();
    QVERIFY2(outcome.finished(), qPrintable(outcome.reason));
    QCOMPARE(freshPosts, kCells);
    std::map<int, int> once;
    for (int cell = 1; cell <= kCells; ++cell) once[cell] = 1;
    QCOMPARE(madePerCell(*server), once);
}

QTEST_GUILESS_MAIN(TestPostOnce)
#include "tst_postonce.moc"
