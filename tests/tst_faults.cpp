// Every fault of the simulated platform on every endpoint ends in the handling
// its operation gives, within the time limit, with file.json intact: a failed
// login says why in one line and the next one goes through, a failed run keeps
// the count of the posts accepted before it.
#include <QElapsedTimer>
#include <QSignalSpy>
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

// The one line a failed login logs: how it begins, and why, somewhere after.
// Only the login's rows check it.
struct LoginLine {
    const char* start;
    const char* why;
};

// Another activity's count on the course, which a failed run must leave alone.
constexpr int kOtherType = 2;
constexpr int kOtherCount = 7;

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
    QTest::addColumn<QString>("loginStart");
    QTest::addColumn<QString>("loginWhy");

    struct FaultCase {
        const char* name;
        sim::Fault fault;
        LoginLine login;
    };
    for (int e = 0; e < int(std::size(kEndpoints)); ++e) {
        const EndpointCase& ep = kEndpoints[e];
        const std::vector<FaultCase> faults = {
            {"dropped", sim::Fault::drop(), {"登录失败：", ""}},
            {"cut half-way", sim::Fault::cutHalf(), {"登录失败：", ""}},
            {"stalled", sim::Fault::stallFor(kLongStall), {"登录失败：", ""}},
            {"not JSON", sim::Fault::notJson(), {"登录失败：", "not JSON"}},
            {"HTML 500", sim::Fault::html500(), {"登录失败：", "not JSON"}},
            {"member missing",
             sim::Fault::reply(200, ep.missingMember),
             {"登录失败：", "missing member code"}},
            // A code that is not a number is none of the known ones.
            {"wrong type", sim::Fault::reply(200, ep.wrongType), {"未知错误 ", ep.wrongType}},
            {"huge reply", sim::Fault::reply(200, hugeReply()), {"登录失败：", "larger than"}},
            // Redirects are not followed.
            {"redirect to http",
             sim::Fault::redirect("http://127.0.0.1:9/x"),
             {"登录失败：", "not JSON"}},
        };
        for (const auto& [name, fault, login] : faults) {
            // A post counts only when the platform accepted it: every fault fails it.
            QTest::newRow(qPrintable(QString("%1: %2").arg(ep.name, name)))
                << e << fault << login.start << login.why;
        }
        if (QString(ep.name) == "login")
            QTest::newRow("login: success without userId")
                << e << sim::Fault::reply(200, R"({"code":1,"userName":"stu","displayName":"A"})")
                << "登录失败："
                << "missing member userId";
    }
}

void TestFaults::matrix() {
    QFETCH(int, endpoint);
    QFETCH(sim::Fault, fault);
    QFETCH(QString, loginStart);
    QFETCH(QString, loginWhy);
    const EndpointCase& ep = kEndpoints[endpoint];
    const QString name = ep.name;

    TempCwd cwd;
    const std::unique_ptr<SimClient> sim =
        name == "login" ? std::make_unique<SimClient>(fixture()) : loggedInSim(fixture());
    QVERIFY(sim);
    const auto stored = [&](int type) {
        return sim->client->getLastRec().at("stu").at("c1").at(std::to_string(type)).get<int>();
    };
    if (name == "posts") sim->client->recordFile().saveCount("stu", "c1", kOtherType, kOtherCount);
    const QByteArray before = readAll("file.json");

    // The next call fails; posts on the second cell, so that there is a count to save.
    const int nth = int(sim->server.requests(ep.path).size()) + (name == "posts" ? 2 : 1);
    sim->server.failOn(ep.path, nth, fault);
    // curl resends a read once on a fresh connection when a reused one closes
    // without a reply; a post it never sends again.
    if (fault.kind == sim::Fault::Kind::Drop) sim->server.failOn(ep.path, nth + 1, fault);
    if (fault.kind == sim::Fault::Kind::Stall) sim->client->http().setTimeLimits(kStallLimits);

    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    QString outcome;
    if (name == "login") {
        const int result = sim->client->login("stu", "pw", "");
        QCOMPARE(result, 0);
        QCOMPARE(sim->client->username, QString("stu"));
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(loginStart) && lines[0].contains(loginWhy),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].contains("pw"));
        // The platform saw exactly one request: no redirect followed, no resend.
        QCOMPARE(sim->server.requests().size(), size_t(1));
        outcome = "login result 0";
    } else if (name == "courses") {
        try {
            sim->client->getCourseList();
            QFAIL("the listing must fail");
        } catch (const QuorvelError& e) {
            outcome = QString("error: %1").arg(e.what()).left(60);
        }
    } else if (name == "posts") {
        QSignalSpy totals(sim->client.get(), &quorvel::total);
        const auto result = sim->client->doFlashComment1("课T师", 1, "");
        QVERIFY(!result.finished());
        QCOMPARE(totals.size(), 1);
        // Up to the failed post, which went out once, whatever its fault.
        QCOMPARE(sim->server.requests(kPosts).size(), size_t(nth));
        QCOMPARE(stored(1), 1);
        QCOMPARE(stored(kOtherType), kOtherCount);
        outcome = "run failed, count 1 saved";
    } else {
        QVERIFY(!sim->client->parseCellInfo("课T师"));
        QCOMPARE(capture.lines().last(), QString("parseCellInfo时出错"));
        outcome = "walk failed: parseCellInfo时出错";
    }
    const qint64 ms = clock.elapsed();
    QVERIFY2(std::chrono::milliseconds(ms) < kLongStall / 2,
             "every fault ends at the time limit at the latest, not when a stall does");
    // Only a post run writes file.json, and only its own count.
    if (name != "posts") QCOMPARE(readAll("file.json"), before);
    for (const QString& line : capture.lines()) QVERIFY(!line.contains("pw\""));
    if (name == "login") {
        // The session recovers: the next login goes through.
        sim->server.clearFaults();
        sim->client->http().setTimeLimits(kTestLimits);
        QCOMPARE(sim->client->login("stu", "pw", ""), 1);
    }

    table << QString("%1 | %2 | %3 ms").arg(QTest::currentDataTag(), -34).arg(outcome, -42).arg(ms);
}

void TestFaults::cleanupTestCase() {
    qInfo().noquote() << "\nendpoint: fault                     | outcome                          "
                         "          | time\n" +
                             table.join('\n');
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
