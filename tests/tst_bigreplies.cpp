// Whatever the platform sends, a walk's memory stays bounded and is given
// back: a reply far larger than any listing is refused unread, no reply's JSON
// outlives its own handling, and a course cannot list more cells than a course
// has. The client runs in a process of its own, so that its figures are its own.
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "testsupport.h"

namespace {

const char* const kCells = "/api/study/process/getCellByTopicId";
constexpr int kTopics = 4;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainBuild = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPlainBuild = false;
#else
constexpr bool kPlainBuild = true;
#endif
#else
constexpr bool kPlainBuild = true;
#endif

Json fixture() {
    Json course = plainCourse("c-big", "大", 1);
    Json topics = Json::array();
    for (int t = 1; t <= kTopics; ++t)
        topics.push_back({{"id", "t" + std::to_string(t)}, {"cells", Json::array()}});
    course["modules"][0]["topics"] = topics;
    return oneStudent(Json::array({course}));
}

// A cell list of about `bytes` bytes, made of `cell` again and again.
std::string cellList(size_t bytes, const std::string& cell) {
    std::string body = "{\"code\":1,\"cellList\":[";
    body.reserve(bytes + 64);
    while (body.size() + cell.size() + 2 < bytes) body += cell + ",";
    body += cell + "]}";
    return body;
}

}  // namespace

class TestBigReplies : public QObject {
    Q_OBJECT

private slots:
    void walkStaysBounded_data();
    void walkStaysBounded();
};

void TestBigReplies::walkStaysBounded_data() {
    QTest::addColumn<qint64>("bytes");  // of each topic's cell list
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("why");  // in the log

    QTest::newRow("15 MB of empty cells: refused unread") << qint64(15'000'000) << "{}"
                                                          << "parseCellInfo时出错";
    QTest::newRow("just under the limit, empty cells in every topic") << qint64(4'000'000) << "{}"
                                                                      << "parseCellInfo时出错";
    QTest::newRow("real cells past what a course has")
        << qint64(4'000'000) << R"({"Id":"x","categoryName":"视频","cellName":"节"})"
        << "parseCellInfo时出错";
}

void TestBigReplies::walkStaysBounded() {
    QFETCH(qint64, bytes);
    QFETCH(QString, cell);
    QFETCH(QString, why);

    TempCwd cwd;
    sim::SimServer server(fixture());
    QVERIFY(server.start());
    writeAll("ca.pem", QByteArray::fromStdString(server.caPem()));
    server.failOn(kCells, 0, sim::Fault::reply(200, cellList(size_t(bytes), cell.toStdString())));

    QProcess driver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRISVANE_SOAK_PASSWORD", "pw");
    driver.setProcessEnvironment(env);
    driver.start(
        QStringLiteral(SOAK_DRIVER),
        {"--origin", QString::fromStdString(server.origin()), "--ca", "ca.pem", "--user", "stu",
         "--course", "大T师", "--type", "1", "--ms-per-second", "0", "--memory", "yes"});
    QVERIFY(driver.waitForFinished(120000));
    const QString out = QString::fromUtf8(driver.readAllStandardOutput());
    QCOMPARE(driver.exitCode(), 4);  // the walk failed
    QVERIFY2(out.contains(why), qPrintable(out.right(2000)));

    const QRegularExpressionMatch figures =
        QRegularExpression("memory idle=(\\d+) peak=(\\d+) after=(\\d+)").match(out);
    QVERIFY2(figures.hasMatch(), qPrintable(out.right(2000)));
    const long idle = figures.captured(1).toLong(), peak = figures.captured(2).toLong(),
               after = figures.captured(3).toLong();
    qInfo("peak %ld MiB; resident %ld MiB idle, %ld after the walk", peak / 1024, idle / 1024,
          after / 1024);
    if (!kPlainBuild) QSKIP("memory figures are the plain build's");
    QVERIFY(peak < 400 * 1024);
    // Given back once the walk is over, not kept for the rest of the run.
    QVERIFY(after - idle < 30 * 1024);
}

QTEST_GUILESS_MAIN(TestBigReplies)
#include "tst_bigreplies.moc"
