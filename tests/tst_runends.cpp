// How a bulk run ends when its posts are refused or its progress cannot be
// read or kept: it stops, says why, and file.json holds only accepted posts.
#include <sys/stat.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include "logcapture.h"
#include "signalvalues.h"
#include "testsupport.h"

namespace {

// Starts with the course name given in fixture(), followed by "T师", so the two must change
// together.
const QString kKey = QStringLiteral("批量T师");

Json fixture() {
    return oneStudent(Json::array({plainCourse("c-b", "批量", 10)}));
}

// Puts something that is not a readable file where file.json was.
void replaceRecords(const QString& kind) {
    QFile::remove("file.json");
    if (kind == "a folder")
        QVERIFY(QDir().mkdir("file.json"));
    else if (kind == "a dangling link")
        QVERIFY(QFile::link("gone.json", "file.json"));
    else
        QCOMPARE(::mkfifo("file.json", 0644), 0);
}

}  // namespace

class TestRunEnds : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedPost_data();
    void refusedPost();
    void unreadableRecords_data();
    void unreadableRecords();
    void saveFails();

private:
    // Reads the count through the client's getLastRec(). The "1" is the kind passed to
    // doFlashComment1(), and at() throws on an absent entry, so a missing record cannot pass for
    // zero.
    int stored() { return sim->client->getLastRec().at("stu").at("c-b").at("1").get<int>(); }

    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<SimClient> sim;
    std::shared_ptr<RecordingPacer> pacer;
};

// The tests reach file.json by a relative path, so cwd is set up before the login. The pacer is
// shared with the client, which lets a test hook its pauses after the login.
void TestRunEnds::init() {
    cwd = std::make_unique<TempCwd>();
    pacer = std::make_shared<RecordingPacer>();
    sim = loggedInSim(fixture(), pacer);
    QVERIFY(sim);
}

// The client goes before its directory, the reverse of init(). The pacer is left for the next
// init() to replace, so a test's onPause hook does not reach the next test.
void TestRunEnds::cleanup() {
    sim.reset();
    cwd.reset();
}

void TestRunEnds::refusedPost_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("loginAgain");

    // Pause 7 comes just before the third post.
    QTest::newRow("session forgotten by the platform") << "forget"
                                                       << "请先登录" << true;
    QTest::newRow("refused with a message") << R"({"code": -5, "msg": "操作过于频繁"})"
                                            << "操作过于频繁" << false;
    // With no msg, the reason is the reply itself in compact form: the space after the colon is
    // gone in the expected text.
    QTest::newRow("refused without a message") << R"({"code": -3})"
                                               << R"({"code":-3})" << false;
}

void TestRunEnds::refusedPost() {
    QFETCH(QString, refusal);
    QFETCH(QString, reason);
    QFETCH(bool, loginAgain);

    // Each cell takes three pauses, so two finished cells use up pauses 1 to 6. Forgetting the
    // sessions makes the server word its own refusal; the other rows replace the third reply with
    // a body under status 200, so only that body tells of the refusal.
    if (refusal == "forget")
        pacer->onPause = [&](int pause) {
            if (pause == 7) sim->server.forgetSessions();
        };
    else
        sim->server.failOn(kPosts, 3, sim::Fault::reply(200, refusal.toStdString()));
    QSignalSpy currs(sim->client.get(), &quorvel::curr);
    LogCapture capture;

    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(3));
    QCOMPARE(values(currs), (QList<int>{1, 2}));
    QCOMPARE(stored(), 2);
    QCOMPARE(outcome.end, RunOutcome::End::Refused);
    QCOMPARE(outcome.count, 2);
    QCOMPARE(outcome.reason, reason);
    QVERIFY2(capture.lines().contains("平台拒绝了提交：" + reason),
             qPrintable(capture.lines().join('\n')));

    // The refused cell is the first of the next run.
    pacer->onPause = nullptr;
    sim->server.clearFaults();
    if (loginAgain) QCOMPARE(sim->client->login("stu", "pw", ""), 1);
    // Drops the first run's three posts, so that the size below counts the second run alone: 10 -
    // 2 = 8.
    sim->server.clearRequests();
    QVERIFY(sim->client->doFlashComment1(kKey, 1, "").finished());
    const auto posts = sim->server.requests(kPosts);
    QCOMPARE(posts.size(), size_t(8));
    QCOMPARE(q(posts.front().field("cellId")), QString("x3"));
    QCOMPARE(stored(), 10);
}

void TestRunEnds::unreadableRecords_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << "a folder"
                              << "cannot read file.json: Is a directory";
    QTest::newRow("a dangling link") << "a dangling link"
                                     << "cannot read file.json: dangling link";
    // Opening a pipe for reading blocks while it has no writer, so a run that simply tried would
    // hang here instead of failing.
    QTest::newRow("a named pipe") << "a named pipe"
                                  << "cannot read file.json: not a regular file";
}

void TestRunEnds::unreadableRecords() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    replaceRecords(kind);
    // A failed check in replaceRecords() returns from that helper only; this ends the test as
    // well.
    if (QTest::currentTestFailed()) return;
    const QFileInfo before("file.json");
    LogCapture capture;

    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
    QVERIFY(sim->server.requests(kPosts).empty());
    QCOMPARE(outcome.end, RunOutcome::End::RecordsUnreadable);
    QCOMPARE(outcome.total, 10);
    QCOMPARE(outcome.count, 0);
    QCOMPARE(outcome.reason, reason);
    QVERIFY2(capture.lines().contains("进度记录无法读取：" + reason),
             qPrintable(capture.lines().join('\n')));
    // Neither replaced by the listing of the walk nor kept aside.
    const QFileInfo after("file.json");
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isFile(), before.isFile());
    QVERIFY(!QFile::exists("file.json.corrupt"));
    // Writing through the dangling link would have created its target.
    QVERIFY(!QFile::exists("gone.json"));
}

void TestRunEnds::saveFails() {
    // After the first cell is saved, file.json turns into a folder: the second
    // cell's save fails and the run ends there instead of posting on unrecorded.
    pacer->onPause = [&](int pause) {
        if (pause != 3) return;
        // Renamed, not removed, so that the first cell's count can still be read at the end.
        QVERIFY(QFile::rename("file.json", "kept.json"));
        QVERIFY(QDir().mkdir("file.json"));
    };
    LogCapture capture;

    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(2));
    QCOMPARE(outcome.end, RunOutcome::End::SaveFailed);
    // Counts the second post, which the platform accepted, although the file kept aside still says
    // 1.
    QCOMPARE(outcome.count, 2);
    QCOMPARE(outcome.reason, QString("cannot read file.json: Is a directory"));
    QCOMPARE(capture.lines().filter("进度保存失败：").size(), 1);
    QVERIFY(QFileInfo("file.json").isDir());
    // Three for the first cell, then the two before and inside the second post.
    QCOMPARE(pacer->pauses.size(), size_t(5));  // nothing after the failed save

    // rmdir() removes only an empty folder, so this also shows that nothing was written into it.
    QVERIFY(QDir().rmdir("file.json"));
    QVERIFY(QFile::rename("kept.json", "file.json"));
    QCOMPARE(stored(), 1);
}

QTEST_GUILESS_MAIN(TestRunEnds)
#include "tst_runends.moc"
