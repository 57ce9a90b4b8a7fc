// The course list, its keys and the progress record file.
#include <QtTest>
#include <thread>

#include "logcapture.h"
#include "testsupport.h"

namespace {

const QString kUser = QStringLiteral("张三");
// The spaces after colons and commas matter, because the file is compared byte for byte.
const QByteArray kZeros = R"({"1": 0, "2": 0, "3": 0, "4": 0})";

// Three courses are there for their keys: c2 has a number for its term and null for its teacher,
// and d1 and d2 share all three name fields, so that both come to DupTY.
Json fixture() {
    return jsonOf(R"({
      "users": [
        {"userName": "张三", "userPwd": "pw", "userId": "u-1", "displayName": "Z", "courses": ["c1", "c2", "c3", "d1", "d2"]},
        {"userName": "nobody", "userPwd": "pw", "userId": "u-2", "displayName": "N", "courses": []}
      ],
      "courses": [
        {"courseOpenId": "c1", "openClassId": "k1", "courseName": "数学", "termName": "2026秋", "assistTeacherName": "王老师"},
        {"courseOpenId": "c2", "openClassId": "k2", "courseName": "Art", "termName": 2026, "assistTeacherName": null},
        {"courseOpenId": "c3", "openClassId": "k3", "courseName": "Same", "termName": "T", "assistTeacherName": "X"},
        {"courseOpenId": "d1", "openClassId": "k4", "courseName": "Dup", "termName": "T", "assistTeacherName": "Y"},
        {"courseOpenId": "d2", "openClassId": "k5", "courseName": "Dup", "termName": "T", "assistTeacherName": "Y"}
      ]
    })");
}

// The file after the first listing of 张三 with no earlier records.
QByteArray freshFile() {
    return R"({"\u5f20\u4e09": {"c1": )" + kZeros + R"(, "c2": )" + kZeros + R"(, "c3": )" +
           kZeros + R"(, "d2": )" + kZeros + "}}";
}

}  // namespace

// The tests drive the client, or its RecordFile directly, and compare file.json byte for byte. A
// listing builds a key for each course and adds zero counts for those the file lacks; saveCurrRec
// and saveCount then change a single count in entries that exist already. Byte comparison also
// pins member order and spacing, which a comparison of parsed JSON would miss.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Made before the client, so that file.json is looked up in this test's own directory. The
        // client is not logged in here; tests that need a user log in themselves.
        cwd = std::make_unique<TempCwd>();
        sim = std::make_unique<SimClient>(fixture());
    }
    void cleanup() {
        // The client is destroyed before the directory it works in.
        sim.reset();
        cwd.reset();
    }

    void courseKeys();
    void listingUpdatesRecords_data();
    void listingUpdatesRecords();
    void corruptFilesKeptAside();
    void noCourses_data();
    void noCourses();
    void saveCurrRec_data();
    void saveCurrRec();
    void concurrentAccessKeepsFileWhole();
    void otherWritersSeen();

private:
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<SimClient> sim;
};

void TestCatalogue::courseKeys() {
    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);
    const course_info_list courses = sim->client->getAllCourseOpenId();
    QStringList keys;
    for (const auto& c : courses) keys << c.first;
    // Number in decimal, null as "None", the duplicate at the first one's place.
    QCOMPARE(keys, (QStringList{"数学2026秋王老师", "Art2026None", "SameTX", "DupTY"}));
    // The duplicate keeps d1's place in the list, index 3, but carries d2's ids.
    QCOMPARE(courses[3].second.courseOpenId, QString("d2"));
    QCOMPARE(courses[3].second.openClassId, QString("k5"));
    QCOMPARE(courses[1].second.termName, QString("2026"));
    QCOMPARE(sim->client->getCourseList(), keys);
    // Only the later duplicate gets an entry.
    QCOMPARE(readAll("file.json"), freshFile());
}

// A null `before` and an empty one are not the same: QByteArray() is null and means that no file
// is written at all.
void TestCatalogue::listingUpdatesRecords_data() {
    QTest::addColumn<QByteArray>("before");  // null: no file
    QTest::addColumn<QByteArray>("after");   // null: unchanged
    QTest::addColumn<QString>("logged");     // a line the listing logs, exactly

    // The user name as a quoted, escaped JSON key, ready to be spliced into the rows.
    const QByteArray zhang = R"("\u5f20\u4e09")";
    QTest::newRow("no file") << QByteArray() << freshFile() << "";
    // Members keep their order and new courses go to the end: old and c2 stay in front with their
    // counts, then come c1, c3 and d2 with zeros. The log line shows the map as it was before the
    // additions, compact and unescaped.
    QTest::newRow("counts, other users and unlisted courses kept")
        << QByteArray(R"({"bob": {"c1": {"1": 9}}, )" + zhang +
                      R"(: {"old": {"3": 2}, "c2": {"1": 5, "2": 1, "3": 0, "4": 7}}})")
        << QByteArray(R"({"bob": {"c1": {"1": 9}}, )" + zhang +
                      R"(: {"old": {"3": 2}, "c2": {"1": 5, "2": 1, "3": 0, "4": 7}, "c1": )" +
                      kZeros + R"(, "c3": )" + kZeros + R"(, "d2": )" + kZeros + "}}")
        << R"({"bob":{"c1":{"1":9}},"张三":{"old":{"3":2},"c2":{"1":5,"2":1,"3":0,"4":7}}})";
    // Each of these is valid JSON for an empty value and is taken as no records yet, so the file
    // is filled as if it had been absent. Other values that are not objects, such as 42, are
    // refused below.
    for (const char* empty : {"null", "false", "0", "\"\"", "[]", "{}", " {} \n"})
        QTest::newRow(qPrintable(QString("empty value %1").arg(empty).trimmed()))
            << QByteArray(empty) << freshFile() << QString(empty).trimmed();
    // Named in words first, then the reader's own.
    const QString notAdded =
        QStringLiteral("file.json 未能加入新课程：file.json 中没有可用的记录（%1）");
    QTest::newRow("a list is refused") << QByteArray("[1, 2]") << QByteArray()
                                       << notAdded.arg("file.json does not hold an object");
    QTest::newRow("a number is refused")
        << QByteArray("42") << QByteArray() << notAdded.arg("file.json does not hold an object");
    // The outer object is fine here, but this user's entry is a list. It is refused too, since
    // replacing it would lose what it holds.
    QTest::newRow("user member not an object")
        << QByteArray("{" + zhang + ": [1]}") << QByteArray()
        << notAdded.arg("the records of 张三 are not an object");
    // x comes first with 1 and last with 3, so the result has x in front with the value 3. mid(1)
    // drops the opening brace of freshFile(), which lets its members follow on from these.
    QTest::newRow("repeated key: first place, last value")
        << QByteArray(R"({"x": 1, "y": 2, "x": 3})")
        << QByteArray(R"({"x": 3, "y": 2, )" + freshFile().mid(1)) << R"({"x":3,"y":2})";
    QTest::newRow("pretty-printed file rewritten in one line")
        << QByteArray("{\n  \"bob\": {}\n}\n") << QByteArray(R"({"bob": {}, )" + freshFile().mid(1))
        << R"({"bob":{}})";
}

void TestCatalogue::listingUpdatesRecords() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, logged);

    if (!before.isNull()) writeAll("file.json", before);
    // Logging in before the capture starts keeps the login's own lines out of the comparison.
    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);
    LogCapture capture;
    // All four courses are listed even in the rows where the record file is refused: a bad file
    // costs the new entries, not the listing.
    QCOMPARE(sim->client->getCourseList().size(), 4);

    const QByteArray bytes = readAll("file.json");
    QCOMPARE(bytes, after.isNull() ? before : after);
    // Dumping the file's own content again must give the same bytes, which checks the format apart
    // from the expected text.
    if (!after.isNull()) QCOMPARE(bytes, pythonDumps(bytes));
    // contains() on a list compares whole lines, so an empty `logged` asks for an empty line and
    // does not match just anything.
    QVERIFY2(capture.lines().contains(logged), qPrintable(capture.lines().join(" | ")));
    // Every `before` here is valid JSON, refused or not; only content that cannot be parsed is set
    // aside.
    QVERIFY(!QFile::exists("file.json.corrupt"));
}

void TestCatalogue::corruptFilesKeptAside() {
    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);
    // A file cut off in the middle, as a broken write would leave it.
    const QByteArray first = R"({"bob": {"c1": {"1": 9)";
    // Bytes that are not even valid UTF-8, so the copy has to be made from the raw bytes and not
    // from decoded text.
    const QByteArray second = "\xff\xfe not json";
    writeAll("file.json", first);
    LogCapture capture;
    sim->client->getCourseList();
    QCOMPARE(readAll("file.json"), freshFile());
    QCOMPARE(readAll("file.json.corrupt"), first);
    QVERIFY(capture.lines().contains(
        "file.json is not JSON; its content is kept as file.json.corrupt"));

    // A second broken file never overwrites the first copy.
    writeAll("file.json", second);
    sim->client->getCourseList();
    QCOMPARE(readAll("file.json.corrupt"), first);
    // With .corrupt taken, the next copy gets a number, and both broken files can still be
    // recovered.
    QCOMPARE(readAll("file.json.corrupt.1"), second);
    QCOMPARE(readAll("file.json"), freshFile());
}

void TestCatalogue::noCourses_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty list") << "nobody"
                                << "未找到任何课程";
    // An empty user means that the test skips the login. The reply then lacks the list altogether,
    // and the error names the missing member instead of claiming that there are no courses.
    QTest::newRow("not logged in: no list member") << ""
                                                   << "courseList";
}

void TestCatalogue::noCourses() {
    QFETCH(QString, user);
    QFETCH(QString, error);
    const QByteArray before = R"({"bob": {}})";
    writeAll("file.json", before);
    if (!user.isEmpty()) QCOMPARE(sim->client->login(user, "pw", ""), 1);
    try {
        sim->client->getAllCourseOpenId();
        QFAIL("listing must fail");
    } catch (const QuorvelError& e) {
        QVERIFY2(q(e.what()).contains(error), e.what());
    }
    // A listing that fails must not touch the records, not even to add an empty entry for the
    // user.
    QCOMPARE(readAll("file.json"), before);
}

void TestCatalogue::saveCurrRec_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("course");
    QTest::addColumn<QByteArray>("after");  // null: refused, file unchanged

    const QByteArray before = R"({"\u5f20\u4e09": {"c1": {"1": 3, "2": 4, "3": 5, "4": 6}}})";
    QTest::newRow("type 2 only")
        << kUser << "c1"
        << QByteArray(R"({"\u5f20\u4e09": {"c1": {"1": 3, "2": 17, "3": 5, "4": 6}}})");
    QTest::newRow("unknown user") << "bob"
                                  << "c1" << QByteArray();
    QTest::newRow("unknown course") << kUser << "c9" << QByteArray();
}

// saveCurrRec takes user, course, type and count from the client's fields, so the test sets them
// by hand in place of a login and a run. With type 2 and count 17, "2" goes from 4 to 17 and its
// neighbours stay.
void TestCatalogue::saveCurrRec() {
    QFETCH(QString, user);
    QFETCH(QString, course);
    QFETCH(QByteArray, after);
    const QByteArray before = R"({"\u5f20\u4e09": {"c1": {"1": 3, "2": 4, "3": 5, "4": 6}}})";
    writeAll("file.json", before);

    quorvel& c = *sim->client;
    c.username = user;
    c.courseOpenId = course;
    c.c_type = 2;
    c.finishedCourseNum = 17;
    if (after.isNull()) {
        bool thrown = false;
        try {
            c.saveCurrRec();
        } catch (const QuorvelError&) {
            thrown = true;
        }
        // An unknown user or course is an error, not a reason to create an entry: entries come
        // from the listing.
        QVERIFY(thrown);
        QCOMPARE(readAll("file.json"), before);
    } else {
        c.saveCurrRec();
        QCOMPARE(readAll("file.json"), after);
        QCOMPARE(c.getLastRec().at("张三").at("c1").at("2").get<int>(), 17);
    }
}

void TestCatalogue::concurrentAccessKeepsFileWhole() {
    QCOMPARE(sim->client->login(kUser, "pw", ""), 1);
    sim->client->getCourseList();
    RecordFile& records = sim->client->recordFile();
    // Each save is synced: a few suffice, with reads between them for as long
    // as they last, however the threads are scheduled.
    constexpr int kSaves = 15;
    // Atomic because the saver thread writes it while the loop below reads it.
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        for (int i = 1; i <= kSaves; ++i) records.saveCount(kUser, "c1", 3, i);
        saving = false;
    });
    int reads = 0;
    // At least five passes, so that all five users are added even if the saver is done early;
    // after that, reads go on until the last save is over.
    for (int i = 0; i < 5 || saving; ++i, ++reads) {
        if (i < 5) records.addCourses("user" + QString::number(i), {"c1"});
        records.read();  // never half-written
    }
    saver.join();
    qInfo("%d reads beside %d saves", reads, kSaves);
    const Json map = records.read();
    // Both threads read, change and rewrite the whole file. Without a lock around all three steps,
    // an addCourses could put back an older count, or a save could drop a user just added.
    QCOMPARE(map.at("张三").at("c1").at("3").get<int>(), kSaves);
    // 张三 and user0 to user4.
    QCOMPARE(map.size(), size_t(6));
}

void TestCatalogue::otherWritersSeen() {
    // Two record files on one path stand for another process writing it.
    RecordFile first, second;
    // From here on each object has to read the file afresh before it writes. Had `first` kept its
    // own copy, its save of type 3 would put the 6 saved by `second` back to 0.
    first.addCourses(kUser, {"c1"});
    first.saveCount(kUser, "c1", 1, 5);
    second.saveCount(kUser, "c1", 2, 6);
    first.saveCount(kUser, "c1", 3, 7);
    // An edit made without any RecordFile. The search text depends on the space after the colon;
    // without a match nothing would change, and the final comparison would show it.
    writeAll("file.json", readAll("file.json").replace("\"4\": 0", "\"4\": 8"));
    first.saveCount(kUser, "c1", 1, 9);
    // One value from each writer: 9 over the earlier 5 and the 7 from `first`, 6 from `second`, 8
    // from the direct edit.
    QCOMPARE(readAll("file.json"),
             QByteArray(R"({"\u5f20\u4e09": {"c1": {"1": 9, "2": 6, "3": 7, "4": 8}}})"));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
