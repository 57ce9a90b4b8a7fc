// JSON nested deeper than kMaxJsonDepth, in file.json and in replies: refused
// as unreadable instead of overflowing the stack (fuzz_recordfile and
// fuzz_replies crashed on 100000 levels).
#include <QtTest>

#include "logcapture.h"
#include "testsupport.h"

namespace {

const QString kUser = QStringLiteral("stu");
const char* const kCourses = "/api/student/learning/getLearnningCourseList";
const char* const kCells = "/api/study/process/getCellByTopicId";

// One student with one course holding a single cell; the sizes of 1 expected in the tests come
// from it.
Json fixture() {
    return jsonOf(R"({
      "users": [{"userName": "stu", "userPwd": "pw", "userId": "u", "displayName": "S",
                 "courses": ["c1"]}],
      "courses": [{"courseOpenId": "c1", "openClassId": "k1", "courseName": "N",
                   "termName": "T", "assistTeacherName": "A",
                   "modules": [{"id": "m1", "topics": [{"id": "t1", "cells": [
                     {"Id": "x1", "categoryName": "视频", "cellName": "一"}]}]}]}]
    })");
}

// levels arrays, one inside the other.
QByteArray nested(int levels) {
    // nested(2) is [[]], nested(0) is empty.
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

}  // namespace

class TestDeepJson : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and data row. The directory comes first, since file.json is
    // named by a relative path and must land in the temporary one.
    void init() {
        cwd = std::make_unique<TempCwd>();
        sim = std::make_unique<SimClient>(fixture());
    }
    // The reverse of init(): the client goes while its directory still exists.
    void cleanup() {
        sim.reset();
        cwd.reset();
    }

    void depthScan_data();
    void depthScan();
    void deepRecordFileKeptAside();
    void recordFileAtTheLimitKept();
    void deepReplies();

private:
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<SimClient> sim;
};

void TestDeepJson::depthScan_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("within");
    QTest::newRow("flat") << QByteArray(R"({"a": 1})") << 1 << true;
    // The object is level 1 and the array in it level 2, past the limit of 1.
    QTest::newRow("one too deep") << QByteArray(R"({"a": [1]})") << 1 << false;
    // The escaped quote does not end the string, so the brackets after it do not count either.
    QTest::newRow("brackets in strings") << QByteArray(R"({"[[": "]{{\"[[["})") << 1 << true;
    // Closing a bracket gives its level back: the outer array is level 1, each inner one level 2.
    QTest::newRow("siblings are not deeper") << QByteArray("[[], [], {}]") << 2 << true;
    // The scan judges depth, not validity: unmatched closers are no reason to refuse, and the two
    // openers stay within 2.
    QTest::newRow("stray closers") << QByteArray("]]][[") << 2 << true;
    QTest::newRow("at the default limit") << nested(kMaxJsonDepth) << kMaxJsonDepth << true;
    QTest::newRow("past it") << nested(kMaxJsonDepth + 1) << kMaxJsonDepth << false;
}

void TestDeepJson::depthScan() {
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(bool, within);
    QCOMPARE(jsonDepthWithin(text.toStdString(), limit), within);
}

void TestDeepJson::deepRecordFileKeptAside() {
    const QByteArray deep = R"({"bob": )" + nested(100000) + "}";
    writeAll("file.json", deep);
    // Reading alone throws; getCourseList() below meets the same content and recovers by setting
    // it aside.
    QVERIFY_EXCEPTION_THROWN(sim->client->recordFile().read(), QuorvelError);

    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);
    LogCapture capture;
    QCOMPARE(sim->client->getCourseList().size(), 1);
    QCOMPARE(readAll("file.json.corrupt"), deep);
    // The new file starts over with zero counts for the logged-in student; bob is left only in the
    // kept copy.
    const QByteArray fresh = R"({"stu": {"c1": {"1": 0, "2": 0, "3": 0, "4": 0}}})";
    QCOMPARE(readAll("file.json"), fresh);
    QVERIFY(capture.lines().contains(
        "file.json is not JSON; its content is kept as file.json.corrupt"));
}

// The accepted side of the limit: kMaxJsonDepth - 1 arrays inside the object make exactly
// kMaxJsonDepth levels, so bob's bytes survive unchanged and stu is added after them.
void TestDeepJson::recordFileAtTheLimitKept() {
    // The object itself is the first level.
    const QByteArray deep = R"({"bob": )" + nested(kMaxJsonDepth - 1) + "}";
    writeAll("file.json", deep);
    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);
    sim->client->getCourseList();
    QVERIFY(!QFile::exists("file.json.corrupt"));
    const QByteArray bytes = readAll("file.json");
    QVERIFY(bytes.startsWith(R"({"bob": )" + nested(kMaxJsonDepth - 1) + R"(, "stu": )"));
    QCOMPARE(bytes, pythonDumps(bytes));
}

void TestDeepJson::deepReplies() {
    const std::string deep =
        R"({"code": 1, "courseList": [{"courseName": )" + nested(100000).toStdString() + "}]}";
    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);

    sim->server.failOn(kCourses, 1, sim::Fault::reply(200, deep));
    try {
        sim->client->getCourseList();
        QFAIL("a reply nested 100000 levels deep was taken");
    } catch (const QuorvelError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QStringLiteral("reply of %1 is nested too deeply").arg(kCourses));
    }
    // The refused reply ended the call before any progress was recorded.
    QVERIFY(!QFile::exists("file.json"));

    // parseCellInfo() answers the same kind of reply with an empty result, where getCourseList()
    // throws.
    sim->server.failOn(kCells, 0, sim::Fault::reply(200, deep));
    QVERIFY(!sim->client->parseCellInfo(QStringLiteral("NTA")));
    // The same session still works.
    sim->server.clearFaults();
    QCOMPARE(sim->client->parseCellInfo(QStringLiteral("NTA"))->size(), 1u);
}

QTEST_GUILESS_MAIN(TestDeepJson)
#include "tst_deepjson.moc"
