// The bulk run: posts, pacing, resume, progress signals, saves and stops.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <thread>

#include "logcapture.h"
#include "signalvalues.h"
#include "testsupport.h"

namespace {

// Course keys are courseName, termName and assistTeacherName run together: 批量 + T + 老师 here, Empty
// + T + 老师 below. Change one of those fields in fixture() and the key must change too, or the run
// finds no such course.
const QString kKey = QStringLiteral("批量T老师");
const QString kEmptyKey = QStringLiteral("EmptyT老师");

// Both ends are included: cells(6, 10) gives cell6 to cell10. The ids run on from topic to topic,
// so the number in an id is also the cell's place in the whole course, which the resume checks
// count on.
Json cells(int from, int to) {
    Json list = Json::array();
    for (int i = from; i <= to; ++i)
        list.push_back({{"Id", "cell" + std::to_string(i)},
                        {"categoryName", "视频"},
                        {"cellName", "第" + std::to_string(i) + "节"}});
    return list;
}

Json fixture() {
    Json ten = {{"courseOpenId", "c-b"},
                {"openClassId", "k-b"},
                {"courseName", "批量"},
                {"termName", "T"},
                {"assistTeacherName", "老师"}};
    // Ten cells split over two topics, so that a count such as 3 or 12 is measured against the
    // course and not against one topic of five.
    ten["modules"] = {
        {{"id", "m1"},
         {"topics",
          {{{"id", "t1"}, {"cells", cells(1, 5)}}, {{"id", "t2"}, {"cells", cells(6, 10)}}}}}};
    Json empty = {{"courseOpenId", "c-e"},
                  {"openClassId", "k-e"},
                  {"courseName", "Empty"},
                  {"termName", "T"},
                  {"assistTeacherName", "老师"}};
    empty["modules"] = {{{"id", "m1"}, {"topics", {{{"id", "t1"}, {"cells", Json::array()}}}}}};
    return oneStudent(Json::array({ten, empty}));
}

// Row type - 1 holds the phrases allowed for that type when the caller gives no text of its own. A
// phrase the client draws from outside its row fails postsEachType, so a change to the client's
// pools has to be made here as well.
const std::vector<QStringList> kPools = {
    {"好", "good", "已学习", "1", "非常好", "讲的不错"},
    {"无", "没有", "Nothing", "没得", "2", "暂无"},
    {"无", "没有", "anything", "没得", "1", "0"},
    {"无", "没有", "no", "没得", "好", "1", "2"},
};

// Inclusive at both ends, and empty when `to` is below `from`.
QList<int> range(int from, int to) {
    QList<int> out;
    for (int i = from; i <= to; ++i) out << i;
    return out;
}

}  // namespace

// Each test runs doFlashComment1 against a simulated server and then compares three views of the
// same run: the requests the server received, the signals the client emitted and the count in the
// record file. The recording pacer stands in for real waiting; its onPause hook lets a test look
// at the state, or ask for a stop, at an exact point between two steps of a cell.
class TestBulkRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void postsEachType_data();
    void postsEachType();
    void resume_data();
    void resume();
    void failures_data();
    void failures();
    void stopRequest_data();
    void stopRequest();
    void realPacerStopsAtOnce();
    void emptyCourse();

private:
    // Reads the count back through the client's record map for course c-b. The chained at() calls
    // throw on a missing entry, so a count that was not written fails the test instead of passing
    // for 0.
    int stored(int type) {
        return sim->client->getLastRec().at("stu").at("c-b").at(std::to_string(type)).get<int>();
    }

    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<SimClient> sim;
    // Shared with the client, so that a test can set the hook before a run and read the pauses
    // after it.
    std::shared_ptr<RecordingPacer> pacer;
};

void TestBulkRun::init() {
    // The directory comes first: the record file has a relative name, and the client must not find
    // or leave one outside this test's own directory.
    cwd = std::make_unique<TempCwd>();
    pacer = std::make_shared<RecordingPacer>();
    sim = loggedInSim(fixture(), pacer);
    // A failed check in init() makes QtTest pass over the test function, so no test has to cope
    // with a null sim.
    QVERIFY(sim);
}

void TestBulkRun::cleanup() {
    // The reverse of init(): the client goes while its working directory still exists.
    sim.reset();
    cwd.reset();
}

void TestBulkRun::postsEachType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("content");
    for (int type = 1; type <= 4; ++type) {
        QTest::newRow(qPrintable(QString("type %1, phrase pool").arg(type))) << type << "";
        // The text holds a plus, an ampersand, an equals sign, a percent sign, spaces and Chinese.
        // Sent without form encoding, it would split into more fields or come back changed.
        QTest::newRow(qPrintable(QString("type %1, own text").arg(type)))
            << type << "我的 +&=% 评论";
    }
}

void TestBulkRun::postsEachType() {
    QFETCH(int, type);
    QFETCH(QString, content);

    LogCapture capture;
    QVERIFY(sim->client->doFlashComment1(kKey, type, content).finished());
    QCOMPARE(sim->client->c_type, type);

    const auto posts = sim->server.requests(kPosts);
    QCOMPARE(posts.size(), size_t(10));
    QSet<QString> picked;
    for (size_t i = 0; i < posts.size(); ++i) {
        // The form is compared by position, so the order of the seven fields is checked along with
        // their names and values.
        const auto& f = posts[i].form;
        QCOMPARE(f.size(), size_t(7));
        const std::vector<std::string> names = {
            "docJson", "star", "activityType", "content", "courseOpenId", "openClassId", "cellId"};
        for (size_t k = 0; k < names.size(); ++k) QCOMPARE(q(f[k].first), q(names[k]));
        QCOMPARE(q(f[0].second), QString());
        // A star rating goes with type 1 alone, as 4 or 5; the other types send 0.
        if (type == 1)
            QVERIFY(f[1].second == "4" || f[1].second == "5");
        else
            QCOMPARE(q(f[1].second), QString("0"));
        QCOMPARE(q(f[2].second), QString::number(type));
        if (content.isEmpty())
            QVERIFY2(kPools[type - 1].contains(q(f[3].second)), f[3].second.c_str());
        else
            QCOMPARE(q(f[3].second), content);
        picked << q(f[3].second);
        QCOMPARE(q(f[4].second), QString("c-b"));
        QCOMPARE(q(f[5].second), QString("k-b"));
        QCOMPARE(q(f[6].second), QString("cell%1").arg(i + 1));
    }
    // With even, independent draws from a pool of six, ten equal phrases would turn up about once
    // in ten million runs, so chance hardly ever fails this.
    if (content.isEmpty()) QVERIFY2(picked.size() > 1, "each cell draws its own phrase");

    // Per cell: 1 s, then 0 or 1 s after the request, then 1 or 2 s.
    QCOMPARE(pacer->pauses.size(), size_t(30));
    for (size_t i = 0; i < pacer->pauses.size(); i += 3) {
        QCOMPARE(pacer->pauses[i], 1);
        QVERIFY(pacer->pauses[i + 1] == 0 || pacer->pauses[i + 1] == 1);
        QVERIFY(pacer->pauses[i + 2] == 1 || pacer->pauses[i + 2] == 2);
    }
    QCOMPARE(capture.lines()
                 .filter(QRegularExpression("^评论：\\{\"code\":1,\"msg\":\"操作成功\"\\}$"))
                 .size(),
             10);
    QCOMPARE(stored(type), 10);
}

void TestBulkRun::resume_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QList<int>>("currValues");
    QTest::addColumn<int>("after");

    QTest::newRow("from the start") << 0 << 0 << range(1, 10) << 10;
    QTest::newRow("3 of 10 done") << 3 << 3 << range(4, 10) << 10;
    QTest::newRow("all done") << 10 << 10 << QList<int>{} << 10;
    // 12 stored against 10 cells: all ten are skipped, nothing is posted, and the stored 12 is not
    // lowered to 10.
    QTest::newRow("more than all") << 12 << 10 << QList<int>{} << 12;
}

void TestBulkRun::resume() {
    QFETCH(int, before);
    QFETCH(int, skipped);
    QFETCH(QList<int>, currValues);
    QFETCH(int, after);

    // Counts are kept per type, so this has to be the type 2 that the run below asks for.
    sim->client->recordFile().saveCount("stu", "c-b", 2, before);
    QSignalSpy totals(sim->client.get(), &quorvel::total);
    QSignalSpy currs(sim->client.get(), &quorvel::curr);
    // The count is on disk after every posted cell, not only at the end.
    QList<int> onDisk;
    // Pauses count from 1 and a posted cell makes three, so every third one falls after that
    // cell's signal. With 3 cells done, pause 3 belongs to cell4 and must find 4 on disk. This
    // relies on skipped cells making no pause.
    pacer->onPause = [&](int pause) {
        if (pause % 3 == 0) onDisk << stored(2);
    };
    LogCapture capture;

    QVERIFY(sim->client->doFlashComment1(kKey, 2, "").finished());
    // The total covers the skipped cells too: 10 even when only 7 are posted.
    QCOMPARE(values(totals), QList<int>{10});
    QCOMPARE(values(currs), currValues);
    QCOMPARE(onDisk, currValues);
    QCOMPARE(capture.lines().filter(QRegularExpression("^跳过$")).size(), skipped);
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(10 - skipped));
    // The rows with nothing left to post have no first request to look at.
    if (!currValues.isEmpty())
        QCOMPARE(q(sim->server.requests(kPosts).front().field("cellId")),
                 QString("cell%1").arg(skipped + 1));
    QCOMPARE(stored(2), after);
    QCOMPARE(sim->client->finishedCourseNum.load(), after);
}

// In the first row 4 cells are done: cell5 is posted and saved as 5, then the second post, cell6,
// is dropped. The server has seen 2 posts, yet the count stays 5, not 6 and not a bare 1 for this
// run.
void TestBulkRun::failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("nth");
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("posts");

    // Every fault on a post of a fresh run is a row of tst_faults; these are
    // about the counts a failed run keeps.
    QTest::newRow("resumed run: absolute count saved")
        << kPosts << 2 << sim::Fault::drop() << 3 << 4 << 5 << 2;
    QTest::newRow("walk fails: stored count kept")
        << "/api/study/process/getProcessList" << 1 << sim::Fault::html500() << 3 << 5 << 5 << 0;
}

void TestBulkRun::failures() {
    QFETCH(QString, path);
    QFETCH(int, nth);
    QFETCH(sim::Fault, fault);
    QFETCH(int, type);
    QFETCH(int, before);
    QFETCH(int, saved);
    QFETCH(int, posts);

    sim->client->recordFile().saveCount("stu", "c-b", type, before);
    // A bystander: the failing runs are of type 3, and the 7 stored for type 2 has to survive
    // them.
    sim->client->recordFile().saveCount("stu", "c-b", 2, 7);
    sim->server.failOn(path.toStdString(), nth, fault);
    if (fault.kind == sim::Fault::Kind::Stall) sim->client->http().setTimeLimits(kStallLimits);
    QSignalSpy totals(sim->client.get(), &quorvel::total);
    QElapsedTimer clock;
    clock.start();

    QVERIFY(!sim->client->doFlashComment1(kKey, type, "x").finished());
    QVERIFY2(std::chrono::milliseconds(clock.elapsed()) < kLongStall / 2,
             "a failed run ends at the time limit, not when the stall does");
    // The total is known only after the walk, so a run that fails in the walk emits none.
    QCOMPARE(totals.size(), posts == 0 ? 0 : 1);
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(posts));
    QCOMPARE(stored(type), saved);
    QCOMPARE(stored(2), 7);
}

void TestBulkRun::stopRequest_data() {
    QTest::addColumn<int>("stopAtPause");
    QTest::addColumn<int>("posts");
    QTest::addColumn<int>("counted");
    // Pauses of cell k: 3k-2 before the post, 3k-1 after the request, 3k after the signal.
    QTest::newRow("before the second post") << 4 << 1 << 1;
    // Pause 5 is 3*2-1, so cell 2 has already been posted. It must be counted and signalled
    // although the run is stopping, or the next run would comment on it twice.
    QTest::newRow("after the second request: it counts") << 5 << 2 << 2;
    QTest::newRow("after the second signal") << 6 << 2 << 2;
}

void TestBulkRun::stopRequest() {
    QFETCH(int, stopAtPause);
    QFETCH(int, posts);
    QFETCH(int, counted);

    RunStop stop;
    // The request is made from inside the pause itself, so it lands at the same step each time,
    // with no second thread or timing involved.
    pacer->onPause = [&](int pause) {
        if (pause == stopAtPause) stop.request();
    };
    QSignalSpy currs(sim->client.get(), &quorvel::curr);
    QCOMPARE(sim->client->doFlashComment1(kKey, 4, "", &stop).end, RunOutcome::End::Stopped);
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(posts));
    QCOMPARE(values(currs), range(1, counted));
    QCOMPARE(stored(4), counted);

    // The next run has a stop of its own, and resumes after the counted cells.
    pacer->onPause = nullptr;
    QVERIFY(sim->client->doFlashComment1(kKey, 4, "").finished());
    // The server's list keeps the first run's posts. Stopped at pause 4, that is 1 + 10 - 1 = 10:
    // each cell posted once over the two runs.
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(posts + 10 - counted));
}

void TestBulkRun::realPacerStopsAtOnce() {
    RealPacer real;
    RunStop stop;
    // True means the pause ran its course, false that a stop cut it short or was there already.
    QVERIFY(real.sleepSeconds(0, stop));
    QElapsedTimer clock;
    clock.start();
    std::thread stopper([&] {
        // Gives the main thread time to enter the long sleep. Should the stop come first after
        // all, the sleep still has to return false.
        std::this_thread::sleep_for(100ms);
        stop.request();
    });
    QVERIFY(!real.sleepSeconds(30, stop));
    stopper.join();
    // A wide margin for a slow machine, yet still below the 30 s that an unheeded stop would take.
    QVERIFY(clock.elapsed() < 20000);       // woken, not the 30 s asked for
    QVERIFY(!real.sleepSeconds(30, stop));  // a stopped run stays stopped
    // The stop lives in the RunStop, not in the pacer, so the same pacer serves the next run.
    RunStop next;
    QVERIFY(real.sleepSeconds(0, next));
}

// A course without cells is a finished run, not a failure: it emits one total of 0, no progress
// and no post.
void TestBulkRun::emptyCourse() {
    QSignalSpy totals(sim->client.get(), &quorvel::total);
    QSignalSpy currs(sim->client.get(), &quorvel::curr);
    QVERIFY(sim->client->doFlashComment1(kEmptyKey, 1, "").finished());
    QCOMPARE(values(totals), QList<int>{0});
    QVERIFY(currs.isEmpty());
    QVERIFY(sim->server.requests(kPosts).empty());
}

QTEST_GUILESS_MAIN(TestBulkRun)
#include "tst_bulkrun.moc"
