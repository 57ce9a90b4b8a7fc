// The walk of a course's tree: requests, order, "子节点" expansion and failures.
#include <QtTest>
#include <set>

#include "logcapture.h"
#include "testsupport.h"

namespace {

const char* const kCells = "/api/study/process/getCellByTopicId";

// Takes modules as JSON text, so a test can write odd or broken trees as they would travel. The
// key that a walk is started with is courseName, termName and assistTeacherName run together, so
// the names given here decide it.
Json course(const char* id, const char* name, const char* modules) {
    Json c = {{"courseOpenId", id},
              {"openClassId", std::string("k-") + id},
              {"courseName", name},
              {"termName", "T1"},
              {"assistTeacherName", "老师"}};
    c["modules"] = jsonOf(modules);
    return c;
}

// The second course stays the same whatever tree is under test. Its key is "OtherT1老师", and it
// gives a walk something valid to pick besides the course being tested.
Json fixture(const char* walkModules) {
    return oneStudent(Json::array({course("c-w", "Walk课程", walkModules),
                                   course("c-o", "Other", R"([{"id": "om", "topics": [{"id": "ot",
                                        "cells": [{"Id": "o1", "categoryName": "视频", "cellName": "其他"}]}]}])")}));
}

// Mixes the cases that walksInOrder counts on: a group whose two children stand in its place, a
// topic without cells, a module without topics, and ids 3, 30 and 7 given as numbers, which must
// come out as text. In walk order the leaves are a1, b1, b2 and 7.
const char* const kTree = R"([
  {"id": "m1", "topics": [
    {"id": "t1", "cells": [
      {"Id": "a1", "categoryName": "视频", "cellName": "第一节"},
      {"Id": "g1", "categoryName": "子节点", "cellName": "组", "childNodeList": [
        {"Id": "b1", "categoryName": "文档", "cellName": "子一"},
        {"Id": "b2", "categoryName": "图片", "cellName": "子二"}]}]},
    {"id": "t2", "cells": []}]},
  {"id": "m2", "topics": []},
  {"id": 3, "topics": [
    {"id": 30, "cells": [{"Id": 7, "categoryName": "测验", "cellName": "末节"}]}]}
])";

// Must match the names in course() and fixture() character for character; there is no separator
// between the three parts.
const QString kWalkKey = QStringLiteral("Walk课程T1老师");

QStringList ids(const cells_order_list& cells) {
    QStringList out;
    for (const auto& c : cells) out << c.Id;
    return out;
}

}  // namespace

// The tests are independent: each builds its own SimClient, with its own server and login, and
// only the working directory is managed here.
class TestWalk : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees
    // files that another one left behind.
    void init() { cwd = std::make_unique<TempCwd>(); }
    void cleanup() { cwd.reset(); }

    void walksInOrder();
    void cellShapes_data();
    void cellShapes();
    void unknownKeyFailsWalk();
    void stopAbortsTheLevel();
    void failedRequestEndsWalk_data();
    void failedRequestEndsWalk();

private:
    std::unique_ptr<TempCwd> cwd;
};

void TestWalk::walksInOrder() {
    SimClient sim(fixture(kTree));
    QCOMPARE(sim.client->login("stu", "pw", ""), 1);
    // Drops the login's requests, so that index 0 of what is recorded is the walk's first request
    // and lines up with the expected list.
    sim.server.clearRequests();
    // Any value but 0 would do: the check for 0 after the walk then shows that the walk resets the
    // counter.
    sim.client->finishedCourseNum = 9;
    LogCapture capture;

    const auto cells = sim.client->parseCellInfo(kWalkKey);
    QVERIFY(cells);
    // The group g1 is not in the list itself; only its children are.
    QCOMPARE(ids(*cells), (QStringList{"a1", "b1", "b2", "7"}));
    QCOMPARE((*cells)[1].modelId, QString("m1"));  // a child takes its parent's module
    QCOMPARE((*cells)[3].modelId, QString("3"));
    QCOMPARE((*cells)[2].categoryName, QString("图片"));
    QCOMPARE(sim.client->courseOpenId, QString("c-w"));
    QCOMPARE(sim.client->openClassId, QString("k-c-w"));
    QCOMPARE(sim.client->finishedCourseNum.load(), 0);

    // 2 + modules + topics requests, fields in order; topics carry no class.
    using F = sim::Fields;
    const std::vector<std::pair<std::string, F>> expected = {
        {"/api/student/learning/getLearnningCourseList", {}},
        {"/api/study/process/getProcessList", {{"courseOpenId", "c-w"}, {"openClassId", "k-c-w"}}},
        {"/api/study/process/getTopicByModuleId", {{"courseOpenId", "c-w"}, {"moduleId", "m1"}}},
        {"/api/study/process/getTopicByModuleId", {{"courseOpenId", "c-w"}, {"moduleId", "m2"}}},
        {"/api/study/process/getTopicByModuleId", {{"courseOpenId", "c-w"}, {"moduleId", "3"}}},
        {kCells, {{"courseOpenId", "c-w"}, {"openClassId", "k-c-w"}, {"topicId", "t1"}}},
        {kCells, {{"courseOpenId", "c-w"}, {"openClassId", "k-c-w"}, {"topicId", "t2"}}},
        {kCells, {{"courseOpenId", "c-w"}, {"openClassId", "k-c-w"}, {"topicId", "30"}}},
    };
    // One level after another; the requests of a level go out together, so
    // they may arrive in any order.
    const auto sent = sim.server.requests();
    // A wrong count ends the test here, which keeps expected[i] in range in the loop below.
    QCOMPARE(sent.size(), expected.size());
    std::multiset<std::pair<std::string, F>> level, expectedLevel;
    for (size_t i = 0; i < sent.size(); ++i) {
        QCOMPARE(q(sent[i].path), q(expected[i].first));
        level.insert({sent[i].path, sent[i].form});
        expectedLevel.insert(expected[i]);
        // Each of them, whichever pooled connection it took, in the session.
        QCOMPARE(q(sent[i].user), QString("stu"));
        // A level ends where the path changes or the requests run out. At index 4, for example,
        // the next path is kCells, so the three getTopicByModuleId forms gathered from indexes 2
        // to 4 are compared as a set without order. The end test comes first, so sent[i + 1] is
        // not read past the last request.
        if (i + 1 == sent.size() || sent[i + 1].path != sent[i].path) {
            QVERIFY(level == expectedLevel);
            level.clear();
            expectedLevel.clear();
        }
    }

    // The first line is the record map that the listing read.
    QCOMPARE(capture.lines().mid(1),
             (QStringList{"该topic前下未发现任何cell", "*********开始扫描课件********",
                          "扫描到课件：第一节-->视频", "扫描到课件：子一-->文档",
                          "扫描到课件：子二-->图片", "扫描到课件：末节-->测验"}));
}

void TestWalk::cellShapes_data() {
    QTest::addColumn<QString>("modules");
    QTest::addColumn<QStringList>("leaves");  // {"FAIL"}: the walk fails

    const QString wrap = R"([{"id": "m1", "topics": [{"id": "t1", "cells": [%1]}]}])";
    // A valid leaf put before the bad cell in several rows: the walk must then fail as a whole,
    // not return the part read so far.
    const QString a = R"({"Id": "a", "categoryName": "视频", "cellName": "A"})";
    QTest::newRow("empty child list adds nothing")
        << wrap.arg(
               a +
               R"(, {"Id": "g", "categoryName": "子节点", "cellName": "G", "childNodeList": []})")
        << QStringList{"a"};
    QTest::newRow("missing child list fails")
        << wrap.arg(a + R"(, {"Id": "g", "categoryName": "子节点", "cellName": "G"})")
        << QStringList{"FAIL"};
    QTest::newRow("null child list fails")
        << wrap.arg(
               a +
               R"(, {"Id": "g", "categoryName": "子节点", "cellName": "G", "childNodeList": null})")
        << QStringList{"FAIL"};
    // The inner group n is returned as a leaf although it has children of its own; "deep" must not
    // appear.
    QTest::newRow("only one level expanded")
        << wrap.arg(R"({"Id": "g", "categoryName": "子节点", "cellName": "G", "childNodeList": [
               {"Id": "n", "categoryName": "子节点", "cellName": "N", "childNodeList": [{"Id": "deep"}]}]})")
        << QStringList{"n"};
    // Names are stricter than ids: the number 7 is accepted as an Id in kTree, while a number as
    // cellName fails the walk.
    QTest::newRow("name that is not text fails")
        << wrap.arg(a + R"(, {"Id": "b", "categoryName": "视频", "cellName": 12})")
        << QStringList{"FAIL"};
    QTest::newRow("child category that is not text fails")
        << wrap.arg(R"({"Id": "g", "categoryName": "子节点", "cellName": "G", "childNodeList": [
               {"Id": "c", "categoryName": null, "cellName": "C"}]})")
        << QStringList{"FAIL"};
    // Success with an empty list, which the caller can tell from a failure because the optional
    // still holds a value.
    QTest::newRow("all topics without cells: empty success")
        << QString(
               R"([{"id": "m1", "topics": [{"id": "t1", "cells": []}, {"id": "t2", "cells": []}]}])")
        << QStringList{};
    QTest::newRow("empty module list fails") << "[]" << QStringList{"FAIL"};
}

void TestWalk::cellShapes() {
    QFETCH(QString, modules);
    QFETCH(QStringList, leaves);

    SimClient sim(fixture(modules.toUtf8().constData()));
    QCOMPARE(sim.client->login("stu", "pw", ""), 1);
    LogCapture capture;
    const auto cells = sim.client->parseCellInfo(kWalkKey);
    // The column cannot hold an empty optional, so this one-element list stands for it; no cell in
    // the rows has that Id.
    if (leaves == QStringList{"FAIL"}) {
        QVERIFY(!cells);
        QCOMPARE(capture.lines().last(), QString("parseCellInfo时出错"));
        // The failure's own message stays out of the log.
        QVERIFY(!capture.lines().join('\n').contains("没有获取到任何模块信息"));
        if (modules == "[]") {
            try {
                // parseCellInfo reports the failure as an empty optional and a general log line.
                // Called directly, this step throws, which lets the test read the precise reason.
                sim.client->getAllModelInfo(kWalkKey);
                QFAIL("an empty module list must fail");
            } catch (const QuorvelError& e) {
                QCOMPARE(q(e.what()), QString("没有获取到任何模块信息"));
            }
        }
    } else {
        QVERIFY(cells);
        QCOMPARE(ids(*cells), leaves);
        QVERIFY(!capture.lines().contains("parseCellInfo时出错"));
    }
}

// A key no longer listed fails the walk with a reason; the course picked
// before is not walked in its place.
void TestWalk::unknownKeyFailsWalk() {
    SimClient sim(fixture(kTree));
    QCOMPARE(sim.client->login("stu", "pw", ""), 1);
    // Leaves a course picked in the client, so that falling back to it would be possible and would
    // show below.
    QVERIFY(sim.client->parseCellInfo("OtherT1老师"));
    // The walk just done asked for a process list itself; without this the last check would find
    // that request.
    sim.server.clearRequests();
    std::optional<QuorvelError> failure;
    QVERIFY(!sim.client->parseCellInfo("no such course", &failure));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), QuorvelError::Kind::NoCourses);
    QVERIFY2(QString::fromUtf8(failure->what()).contains("课程列表已变化"), failure->what());
    QVERIFY(sim.server.requests("/api/study/process/getProcessList").empty());
}

void TestWalk::failedRequestEndsWalk_data() {
    QTest::addColumn<QString>("topic");  // whose cell list fails, every time it is asked for
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("logged");  // after the listing's record map

    // As one request after another: what came before the failing topic in
    // walk order is read and logged, what came after is dropped.
    QTest::newRow("first topic dropped, later replies dropped")
        << "t1" << sim::Fault::drop() << int(QuorvelError::Kind::NoConnection)
        << QStringList{"parseCellInfo时出错"};
    QTest::newRow("first topic not JSON, later replies dropped")
        << "t1" << sim::Fault::notJson() << int(QuorvelError::Kind::NotThePlatform)
        << QStringList{"parseCellInfo时出错"};
    // t2 comes before topic 30, so its line about missing cells is kept. The leaves of t1 are not
    // logged, because the scan lines are written only once the whole tree has been read.
    QTest::newRow("last topic dropped, after an empty one")
        << "30" << sim::Fault::drop() << int(QuorvelError::Kind::NoConnection)
        << QStringList{"该topic前下未发现任何cell", "parseCellInfo时出错"};
}

void TestWalk::failedRequestEndsWalk() {
    QFETCH(QString, topic);
    QFETCH(sim::Fault, fault);
    QFETCH(int, kind);
    QFETCH(QStringList, logged);

    SimClient sim(fixture(kTree));
    QCOMPARE(sim.client->login("stu", "pw", ""), 1);
    // Count 0 makes the fault hold for repeated requests too, so trying again cannot rescue the
    // walk. onField limits it to one topic; the other two are answered normally.
    sim.server.failOn(kCells, 0, fault.onField("topicId", topic.toStdString()));
    LogCapture capture;
    std::optional<QuorvelError> failure;
    QVERIFY(!sim.client->parseCellInfo(kWalkKey, &failure));
    QCOMPARE(int(failure->kind()), kind);
    // The message has to name the request that failed, not just the kind of failure.
    QVERIFY2(QString::fromUtf8(failure->what()).contains(kCells), failure->what());
    QCOMPARE(capture.lines().mid(1).join("|"), logged.join("|"));
}

// A stop while a level's requests are out ends them all, not when they end.
void TestWalk::stopAbortsTheLevel() {
    // Outlives the platform, whose threads may still record a request.
    RunStop stop;
    SimClient sim(fixture(kTree));
    QCOMPARE(sim.client->login("stu", "pw", ""), 1);
    sim.client->getCourseList();
    sim.server.failOn(kCells, 0, sim::Fault::stallFor(kLongStall));
    // The run below blocks this thread, so the stop has to come from the server's side. It is
    // requested as soon as a cell request arrives, while the replies are still held back, and may
    // be requested again by the other topics' requests.
    sim.server.setRecorder([&](const sim::RecordedRequest& request) {
        if (request.path == kCells) stop.request();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(sim.client->doFlashComment1(kWalkKey, 1, "", &stop).end, RunOutcome::End::Stopped);
    // Waiting out even one stall would take the full kLongStall. A third of it tells the two cases
    // apart and leaves room for a slow machine.
    QVERIFY2(std::chrono::milliseconds(clock.elapsed()) < kLongStall / 3,
             "the stop ends the stalled requests, not their stall");
}

// No widgets are used here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestWalk)
#include "tst_walk.moc"
