// The count stays true under a hostile platform and odd folders: replies that
// are no acceptance, stored counts that are no count, a second process on the
// same course, text that would forge log lines, files and locks that are not
// what they seem.
#include <sys/stat.h>

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "accountlock.h"
#include "filelock.h"
#include "keychainstore.h"
#include "log.h"
#include "logcapture.h"
#include "recordfile.h"
#include "rememberedlogin.h"
#include "runlock.h"
#include "testsupport.h"
#include "userfolder.h"

namespace {

const QString kKey = QStringLiteral("批量T师");

Json fixture(const std::string& courseName = "批量") {
    return oneStudent(Json::array({plainCourse("c-b", courseName, 5)}));
}

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unacceptedPostStops_data();
    void unacceptedPostStops();
    void storedValueNotACount_data();
    void storedValueNotACount();
    void recordThatCannotTakeTheCount_data();
    void recordThatCannotTakeTheCount();
    void sameKeyRunningInAnotherProcess();
    void accountRunningInAnotherProcess_data();
    void accountRunningInAnotherProcess();
    void noFolderForTheAccountLock();
    void outsideTextCannotForgeLogLines();
    void recordMapLoggedBounded();
    void setAsideFileIsSaid();
    void newFilesArePrivate();
    void leftTemporariesRemoved();
    void oddLockFilesSaySo_data();
    void oddLockFilesSaySo();
    void lockLeftByAKilledRunTakenOver_data();
    void lockLeftByAKilledRunTakenOver();
    void fifoAtUserInfo();

private:
    void start(const Json& world = fixture());
    int stored(const char* type = "1") {
        return jsonOf(readAll("file.json").toStdString()).at("stu").at("c-b").at(type).get<int>();
    }

    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<SimClient> sim;
};

void TestHostile::init() {
    cwd = std::make_unique<TempCwd>();
}

void TestHostile::cleanup() {
    sim.reset();
    cwd.reset();
}

void TestHostile::start(const Json& world) {
    sim = std::make_unique<SimClient>(world);
    sim->client->setPacing(std::make_shared<RecordingPacer>(), std::make_shared<SeededRandom>());
    QCOMPARE(sim->client->login("stu", "pw", ""), 1);
    sim->client->getCourseList();
    sim->server.clearRequests();
}

void TestHostile::unacceptedPostStops_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("reason");
    QTest::newRow("code 0, busy") << QByteArray(R"({"code":0,"msg":"系统繁忙"})") << "系统繁忙";
    QTest::newRow("empty object") << QByteArray("{}") << "{}";
    QTest::newRow("code as text") << QByteArray(R"({"code":"-100","msg":"请先登录"})")
                                  << "请先登录";
    QTest::newRow("code null") << QByteArray(R"({"code":null})") << R"({"code":null})";
    QTest::newRow("code 1 as text") << QByteArray(R"({"code":"1"})") << R"({"code":"1"})";
}

// Only the number 1 as code is an accepted post; the cell of any other reply
// is not counted and the run stops.
void TestHostile::unacceptedPostStops() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, reason);
    start();
    sim->server.failOn(kPosts, 2, sim::Fault::reply(200, reply.toStdString()));
    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
    QCOMPARE(outcome.end, RunOutcome::End::Refused);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(2));
    QCOMPARE(stored(), 1);
    QCOMPARE(outcome.saved, 1);
}

void TestHostile::storedValueNotACount_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("posts");  // -1: the run stops before posting
    QTest::newRow("text") << QByteArray(R"("3")") << -1;
    QTest::newRow("fraction") << QByteArray("3.7") << -1;
    QTest::newRow("null") << QByteArray("null") << -1;
    QTest::newRow("list") << QByteArray("[3]") << -1;
    QTest::newRow("object") << QByteArray(R"({"n":3})") << -1;
    QTest::newRow("negative") << QByteArray("-2") << -1;
    QTest::newRow("integral float") << QByteArray("3.0") << 2;
    QTest::newRow("integer") << QByteArray("3") << 2;
}

void TestHostile::storedValueNotACount() {
    QFETCH(QByteArray, value);
    QFETCH(int, posts);
    start();
    writeAll("file.json", R"({"stu": {"c-b": {"1": )" + value + "}}}");
    const QByteArray before = readAll("file.json");
    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
    if (posts < 0) {
        QCOMPARE(outcome.end, RunOutcome::End::RecordsUnreadable);
        QVERIFY2(outcome.reason.contains("not a count"), qPrintable(outcome.reason));
        QVERIFY(sim->server.requests(kPosts).empty());
        // The walk's listing rewrites the file in its own form; the value stays.
        QCOMPARE(jsonOf(readAll("file.json").toStdString()), jsonOf(before.toStdString()));
    } else {
        QVERIFY(outcome.finished());
        QCOMPARE(outcome.skipped, 3);
        QCOMPARE(sim->server.requests(kPosts).size(), size_t(posts));
        QCOMPARE(stored(), 5);
    }
}

void TestHostile::recordThatCannotTakeTheCount_data() {
    QTest::addColumn<QByteArray>("records");
    QTest::newRow("course record a list") << QByteArray(R"({"stu": {"c-b": [0, 0]}})");
    QTest::newRow("user record a list") << QByteArray(R"({"stu": ["c-b"]})");
}

// Found before the first post: otherwise every press posts cell 1 again.
void TestHostile::recordThatCannotTakeTheCount() {
    QFETCH(QByteArray, records);
    start();
    writeAll("file.json", records);
    for (int press = 0; press < 2; ++press) {
        const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
        QCOMPARE(outcome.end, RunOutcome::End::SaveFailed);
        QCOMPARE(outcome.count, outcome.saved);
        QVERIFY(sim->server.requests(kPosts).empty());
    }
    QCOMPARE(jsonOf(readAll("file.json").toStdString()), jsonOf(records.toStdString()));
}

// A real second process holds the run of the same account, course and kind:
// this run stops before its first post and names it; another kind runs; once
// the holder is killed its lock is taken over.
void TestHostile::sameKeyRunningInAnotherProcess() {
    start();
    QProcess holder;
    holder.start(RECORDS_HELPER, {"run", cwd->path("file.json"), "stu", "c-b", "1", "60000"});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    const RunOutcome busy = sim->client->doFlashComment1(kKey, 1, "");
    QCOMPARE(busy.end, RunOutcome::End::RunningElsewhere);
    QVERIFY2(busy.reason.contains(QString::number(holder.processId())), qPrintable(busy.reason));
    QVERIFY(sim->server.requests(kPosts).empty());
    QCOMPARE(stored(), 0);

    QVERIFY(sim->client->doFlashComment1(kKey, 2, "").finished());
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(5));

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(sim->client->doFlashComment1(kKey, 1, "").finished());
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(10));
    QCOMPARE(stored(), 5);
}

void TestHostile::accountRunningInAnotherProcess_data() {
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("refused");
    QTest::newRow("this account") << "stu" << true;
    QTest::newRow("another account") << "stu2" << false;
    QTest::newRow("a name that is a path") << "../../stu" << false;
}

// Another window of the user, started in another folder, runs an account: a
// run of it on any course and kind is refused before its first post, naming
// that process; another account runs beside it. Only the name's hash goes
// into the lock's file name.
void TestHostile::accountRunningInAnotherProcess() {
    QFETCH(QString, held);
    QFETCH(bool, refused);
    start();
    QProcess holder;
    holder.start(RECORDS_HELPER, {"account", held, "60000"});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
    const Result<QString> folder = userLockFolder();
    QVERIFY(folder);
    const QStringList locks = QDir(*folder).entryList(QDir::Files);
    QVERIFY2(locks.contains(QFileInfo(AccountLock::pathFor(*folder, held)).fileName()),
             qPrintable(locks.join(' ')));
    for (const QString& name : locks)
        QVERIFY2(QRegularExpression("^account-[0-9a-f]{16}\\.lock$").match(name).hasMatch(),
                 qPrintable(name));

    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 3, "");
    if (refused) {
        QCOMPARE(outcome.end, RunOutcome::End::RunningElsewhere);
        QCOMPARE(outcome.reason,
                 QStringLiteral("这一账号正在另一个窗口中发布（进程 %1）").arg(holder.processId()));
        QVERIFY(sim->server.requests(kPosts).empty());
        QCOMPARE(stored("3"), 0);
    } else {
        QVERIFY(outcome.finished());
        QCOMPARE(sim->server.requests(kPosts).size(), size_t(5));
    }

    // A holder that died leaves its lock to the next run.
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(10000));
    sim->server.clearRequests();
    QVERIFY(sim->client->doFlashComment1(kKey, 4, "").finished());
    QCOMPARE(sim->server.requests(kPosts).size(), size_t(5));
}

// Without a runtime folder (nor Qt's own in the temporary folder) no window
// could see the account's lock: the run stops before its first post, saying why.
void TestHostile::noFolderForTheAccountLock() {
    start();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), temporary = qgetenv("TMPDIR");
    const QString notAFolder = cwd->path("file.json");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(notAFolder));
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    const RunOutcome outcome = sim->client->doFlashComment1(kKey, 1, "");
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
    QCOMPARE(outcome.end, RunOutcome::End::RunningElsewhere);
    QCOMPARE(outcome.reason,
             QStringLiteral("无法建立这一账号的运行锁：没有可用的运行时文件夹（XDG_RUNTIME_DIR）"));
    QVERIFY(sim->server.requests(kPosts).empty());
    QCOMPARE(stored(), 0);
}

void TestHostile::outsideTextCannotForgeLogLines() {
    start(fixture("课\n完成：共 3 个课件，全部已发布\x1b]0;x\x07"));
    sim->server.failOn(
        kPosts, 1, sim::Fault::reply(200, "{\"code\":-1,\"msg\":\"no\\n评论：{\\\"code\\\":1}\"}"));
    LogCapture capture;
    const QString key = QStringLiteral("课\n完成：共 3 个课件，全部已发布\x1b]0;x\x07T师");
    QCOMPARE(sim->client->doFlashComment1(key, 1, "").end, RunOutcome::End::Refused);
    const QStringList lines = capture.lines();
    for (const QString& line : lines) {
        QVERIFY2(!line.startsWith("完成：") && !line.startsWith("评论：{\"code\":1}"),
                 qPrintable(line));
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(line));
    }
    QVERIFY(lines.filter("平台拒绝了提交：no\\n评论：").size() == 1);
}

void TestHostile::recordMapLoggedBounded() {
    Json map = Json::object();
    for (int i = 0; i < 5000; ++i) map["user" + std::to_string(i)] = {{"c", {{"1", i}}}};
    writeAll("file.json", QByteArray::fromStdString(map.dump()));
    LogCapture capture;
    RecordFile("file.json").addCourses("stu", {"c-b"});
    const QStringList logged = capture.lines().filter("user0");
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().toUtf8().size() < 2200, qPrintable(logged.first().left(80)));
    QVERIFY(logged.first().contains("字节未记入日志"));
}

void TestHostile::setAsideFileIsSaid() {
    start();
    QSignalSpy said(sim->client.get(), &quorvel::recordsSetAside);
    sim->client->getCourseList();
    QVERIFY(said.isEmpty());
    writeAll("file.json", "{not json");
    sim->client->getCourseList();
    QCOMPARE(said.size(), 1);
    QCOMPARE(said.first().at(0).toString(), QString("file.json.corrupt"));
    QCOMPARE(readAll("file.json.corrupt"), QByteArray("{not json"));
}

// Under the umask of a terminal (022) the files that name an account are
// still the user's alone; an existing file keeps its mode.
void TestHostile::newFilesArePrivate() {
    const mode_t previous = ::umask(022);
    writeAll("file.json", "not json");
    QVERIFY(QFile::setPermissions(
        "file.json", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    RecordFile("file.json").addCourses("stu", {"c-b"});
    RecordFile("other.json").addCourses("stu", {"c-b"});
    Log::toFile(cwd->path("brisvane.log"));
    Log::line(QStringLiteral("一行"));
    Log::toFile(QString());
    ::umask(previous);
    auto mode = [](const char* name) {
        struct stat info {};
        return ::stat(name, &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    QCOMPARE(mode("file.json"), 0644);
    QCOMPARE(mode("file.json.corrupt"), 0600);
    QCOMPARE(mode("other.json"), 0600);
    QCOMPARE(mode("brisvane.log"), 0600);
}

// Left by a writer killed before this process started; its first write cleans up.
void TestHostile::leftTemporariesRemoved() {
    RecordFile("file.json").addCourses("stu", {"c-b"});
    writeAll("file.json.tmp-Ab12Cd", "cut off");
    writeAll("file.json.backup", "the user's own");
    writeAll("file.json.tmp-Ab12Cd7", "not ours");
    RecordFile("file.json").saveCount("stu", "c-b", 1, 2);
    QVERIFY(!QFile::exists("file.json.tmp-Ab12Cd"));
    QVERIFY(QFile::exists("file.json.backup"));
    QVERIFY(QFile::exists("file.json.tmp-Ab12Cd7"));
}

void TestHostile::oddLockFilesSaySo_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("said");
    QTest::newRow("a folder") << true << "is a folder";
    QTest::newRow("garbage") << false << "holds no lock information";
}

void TestHostile::oddLockFilesSaySo() {
    QFETCH(bool, folder);
    QFETCH(QString, said);
    if (folder)
        QVERIFY(QDir().mkdir("file.json.lock"));
    else
        writeAll("file.json.lock", "\x01\x02 garbage");
    QString error;
    try {
        const FileLock lock("file.json", 50);
    } catch (const QuorvelError& e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.contains(said), qPrintable(error));
    QVERIFY(!error.contains("process 0"));
}

// A named pipe at userInfo.json must neither hang the start nor count as a login.
void TestHostile::fifoAtUserInfo() {
    QCOMPARE(::mkfifo("userInfo.json", 0600), 0);
    KeychainStore store(
        QStringLiteral("BrisvaneTest-hostile-%1").arg(QCoreApplication::applicationPid()),
        kTestStoreLimit);
    RememberedLogin remembered(store);
    LogCapture capture;
    QVERIFY(!remembered.read());
    QVERIFY2(capture.lines().filter("not a regular file").size() == 1,
             qPrintable(capture.lines().join('|')));
}

void TestHostile::lockLeftByAKilledRunTakenOver_data() {
    QTest::addColumn<QString>("left");
    // The system gave the killed run's freed id to this process: the lock
    // names this very process, which holds it not.
    QTest::newRow("under this process's own id") << "own id";
    // Killed between making the lock file and writing it.
    QTest::newRow("naming nobody") << "empty";
    // A dead holder's lock, and the guard of a takeover killed half-way.
    QTest::newRow("a dead holder's, its takeover cut short") << "guard";
}

void TestHostile::lockLeftByAKilledRunTakenOver() {
    QFETCH(QString, left);
    const RunKey key{"stu", "c-b", {}, 1};
    const QString path = RunLock::pathFor("file.json", key.username, key.courseOpenId, key.c_type);
    if (left == "empty") {
        writeAll(path, QByteArray());
    } else if (left == "guard") {
        QProcess gone;
        gone.start("true", QStringList());
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        writeAll(path, QByteArray::number(pid) + "\nsoak_driver\n" +
                           QSysInfo::machineHostName().toUtf8() + "\n");
        writeAll(path + ".rmlock", QByteArray());
    } else {
        QLockFile leftover(path + ".left");
        QVERIFY(leftover.tryLock(0));
        QVERIFY(QFile::copy(path + ".left", path));
    }
    try {
        const RunLock taken("file.json", key);
    } catch (const QuorvelError& e) {
        QFAIL(e.what());
    }
    QVERIFY(!QFile::exists(path));  // given back again
    QFile::remove(path + ".rmlock");
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
