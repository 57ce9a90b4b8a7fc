// Every fault of the simulated platform on every endpoint ends in the handling
// its operation gives, within the time limit, with file.json intact.
#include <QElapsedTimer>
#include <QtTest>

#include "logcapture.h"
#include "testsupport.h"

namespace {

struct EndpointCase {
    const char* name;
    const char* path;
    const char* missingMember;  // a reply without the member the client needs
    const char* wrongType;      // a reply whose member has the wrong type
};

const EndpointCase kEndpoints[] = {
    {"login", "/api/common/login/login", R"({"msg":"?"})", R"({"code":"1"})"},
    {"courses", "/api/student/learning/getLearnningCourseList", R"({"code":1})",
     R"({"code":1,"courseList":"abc"})"},
    {"modules", "/api/study/process/getProcessList", R"({"code":1,"progress":{}})",
     R"({"code":1,"progress":{"moduleList":5}})"},
    {"topics", "/api/study/process/getTopicByModuleId", R"({"code":1})",
     R"({"code":1,"topicList":{"id":"t1"}})"},
    {"cells", "/api/study/process/getCellByTopicId", R"({"code":1})",
     R"({"code":1,"cellList":"x"})"},
    {"posts", "/api/common/Directory/addCellActivity", "{}", "[]"},
};

Json fixture() {
    return oneStudent(Json::array({plainCourse("c1", "课", 3)}));
}

std::string hugeReply() {
    return R"({"code":1,"pad":")" + std::string(24 * 1024 * 1024, 'x') + R"("})";
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void matrix_data();
    void matrix();
    void cleanupTestCase();

private:
    QStringList table;
};

void TestFaults::matrix_data() {
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<sim::Fault>("fault");

    for (int e = 0; e < int(std::size(kEndpoints)); ++e) {
        const EndpointCase& ep = kEndpoints[e];
        const std::vector<std::pair<const char*, sim::Fault>> faults = {
            {"dropped", sim::Fault::drop()},
            {"cut half-way", sim::Fault::cutHalf()},
            {"stalled", sim::Fault::stallFor(kLongStall)},
            {"not JSON", sim::Fault::notJson()},
            {"HTML 500", sim::Fault::html500()},
            {"member missing", sim::Fault::reply(200, ep.missingMember)},
            {"wrong type", sim::Fault::reply(200, ep.wrongType)},
            {"huge reply", sim::Fault::reply(200, hugeReply())},
            {"redirect to http", sim::Fault::redirect("http://127.0.0.1:9/x")},
        };
        for (const auto& [name, fault] : faults) {
            // A post counts only when the platform accepted it: every fault fails it.
            QTest::newRow(qPrintable(QString("%1: %2").arg(ep.name, name))) << e << fault;
        }
    }
}

void TestFaults::matrix() {
    QFETCH(int, endpoint);
    QFETCH(sim::Fault, fault);
    const EndpointCase& ep = kEndpoints[endpoint];
    const QString name = ep.name;

    TempCwd cwd;
    SimClient sim(fixture());
    auto pacer = std::make_shared<RecordingPacer>();
    sim.client->setPacing(pacer, std::make_shared<SeededRandom>());
    if (name != "login") {
        QCOMPARE(sim.client->login("stu", "pw", ""), 1);
        sim.client->getCourseList();
    }
    const QByteArray before = readAll("file.json");

    // The next call fails; posts on the second cell, so that there is a count to save.
    const int nth = int(sim.server.requests(ep.path).size()) + (name == "posts" ? 2 : 1);
    sim.server.failOn(ep.path, nth, fault);
    // curl resends once on a fresh connection when a reused one closes without a reply.
    if (fault.kind == sim::Fault::Kind::Drop) sim.server.failOn(ep.path, nth + 1, fault);
    if (fault.kind == sim::Fault::Kind::Stall) sim.client->http().setTimeLimits(kStallLimits);

    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    QString outcome;
    if (name == "login") {
        const int result = sim.client->login("stu", "pw", "");
        QCOMPARE(result, 0);
        outcome = "login result 0";
    } else if (name == "courses") {
        try {
            sim.client->getCourseList();
            QFAIL("the listing must fail");
        } catch (const QuorvelError& e) {
            outcome = QString("error: %1").arg(e.what()).left(60);
        }
    } else if (name == "posts") {
        const auto result = sim.client->doFlashComment1("课T师", 1, "");
        QVERIFY(!result.finished());
        const int stored = sim.client->getLastRec().at("stu").at("c1").at("1").get<int>();
        QCOMPARE(stored, 1);
        outcome = "run failed, count 1 saved";
    } else {
        QVERIFY(!sim.client->parseCellInfo("课T师"));
        QCOMPARE(capture.lines().last(), QString("parseCellInfo时出错"));
        outcome = "walk failed: parseCellInfo时出错";
    }
    const qint64 ms = clock.elapsed();
    QVERIFY2(std::chrono::milliseconds(ms) < kLongStall / 2,
             "every fault ends at the time limit at the latest, not when a stall does");
    // Only a post run writes file.json, and only its own count.
    if (name != "posts") QCOMPARE(readAll("file.json"), before);
    for (const QString& line : capture.lines()) QVERIFY(!line.contains("pw\""));

    table << QString("%1 | %2 | %3 ms").arg(QTest::currentDataTag(), -34).arg(outcome, -42).arg(ms);
}

void TestFaults::cleanupTestCase() {
    qInfo().noquote() << "\nendpoint: fault                     | outcome                          "
                         "          | time\n" +
                             table.join('\n');
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
