// file.json under real disk faults: a small tmpfs filled up, and errors
// injected into a real process's write and fsync by strace. A failed save
// reports its reason and leaves the old file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "atomicfile.h"
#include "logcapture.h"
#include "testsupport.h"

namespace {

const QString kNoSpace = QString::fromUtf8(std::strerror(ENOSPC));

// A tmpfs of its own, mounted for the test (root only) and unmounted after it.
class SmallDisk {
public:
    SmallDisk() {
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", dir.path()});
        mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                  mount.exitCode() == 0;
        if (!mounted) refusal = mount.readAllStandardError().trimmed();
    }
    ~SmallDisk() {
        if (mounted) QProcess::execute("umount", {"-l", dir.path()});
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Fills the disk, then frees `pages` pages of 4 KiB again.
    void fill(int pages) const {
        const QByteArray name = QFile::encodeName(path("filler"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        QVERIFY(fd >= 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        QCOMPARE(errno, ENOSPC);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        QCOMPARE(::ftruncate(fd, std::max<off_t>(0, size - off_t(pages) * 4096)), 0);
        ::close(fd);
    }

    QTemporaryDir dir;
    bool mounted = false;
    QByteArray refusal;
};

#define MOUNT_OR_SKIP(disk) \
    if (!(disk).mounted)    \
        QSKIP(qPrintable("cannot mount a tmpfs here (needs root): " + (disk).refusal));

QStringList courseIds(int n) {
    QStringList ids;
    for (int i = 0; i < n; ++i) ids << QString("course-%1").arg(i);
    return ids;
}

// The temporary files the writer leaves beside file.json: none after a failure.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({"file.json.*", "userInfo.json.*"}, QDir::Files);
}

// strace -f with the given options around one records_helper save; returns its
// exit status and standard error.
std::pair<int, QString> tracedSave(const QStringList& strace, const QString& file, int count) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LeakSanitizer cannot run under ptrace.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start("strace", strace + QStringList{"-f", "--", RECORDS_HELPER, "save", file, "stu", "c1",
                                           "1", QString::number(count)});
    if (!p.waitForFinished(60000)) return {-1, "timed out"};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

class TestDiskFaults : public QObject {
    Q_OBJECT

private slots:
    void fullDisk_data();
    void fullDisk();
    void runStopsOnFullDisk_data();
    void runStopsOnFullDisk();
    void injected_data();
    void injected();
};

void TestDiskFaults::fullDisk_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("freePages");
    QTest::addColumn<QString>("failed");  // what the error says could not be done
    // One free page holds the small lock file but not the new file.json.
    QTest::newRow("save, disk full") << "save" << 0 << "cannot create";
    QTest::newRow("save, room for the lock only") << "save" << 1 << "无法写入";
    QTest::newRow("the writer of userInfo.json and kept copies") << "writer" << 0 << "无法写入";
}

void TestDiskFaults::fullDisk() {
    QFETCH(QString, writer);
    QFETCH(int, freePages);
    QFETCH(QString, failed);
    SmallDisk disk;
    MOUNT_OR_SKIP(disk);
    const QString file = disk.path(writer == "save" ? "file.json" : "userInfo.json");
    RecordFile records(file);
    if (writer == "save")
        records.addCourses("stu", courseIds(200));  // about 10 KiB
    else
        writeAtomically(file, QByteArray(6000, 'u'));
    const QByteArray before = readAll(file);
    disk.fill(freePages);
    if (QTest::currentTestFailed()) return;

    QString error;
    try {
        if (writer == "save")
            records.saveCount("stu", "course-7", 1, 5);
        else
            writeAtomically(file, QByteArray(9000, 'v'));
    } catch (const QuorvelError& e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.startsWith(failed) && error.endsWith(kNoSpace), qPrintable("error: " + error));
    QVERIFY2(error.contains(QFileInfo(file).fileName()), qPrintable(error));
    QCOMPARE(readAll(file), before);
    QCOMPARE(leftovers(disk.dir.path()), QStringList());
    QVERIFY(QFile::remove(disk.path("filler")));
    if (writer == "save") QCOMPARE(records.read().at("stu").at("course-7").at("1").get<int>(), 0);
}

void TestDiskFaults::runStopsOnFullDisk_data() {
    QTest::addColumn<int>("fullAtPause");  // 0: full before the run
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("posts");
    QTest::addColumn<int>("stored");
    QTest::newRow("full before the run: no post")
        << 0 << int(RunOutcome::End::RecordsUnreadable) << 0 << 0;
    // Pause 3 follows the first cell's save.
    QTest::newRow("full after the first cell: stops after the second")
        << 3 << int(RunOutcome::End::SaveFailed) << 2 << 1;
}

void TestDiskFaults::runStopsOnFullDisk() {
    QFETCH(int, fullAtPause);
    QFETCH(int, end);
    QFETCH(int, posts);
    QFETCH(int, stored);
    SmallDisk disk;
    MOUNT_OR_SKIP(disk);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(disk.dir.path());
    {
        SimClient sim(oneStudent(Json::array({plainCourse("c1", "课", 6)})));
        auto pacer = std::make_shared<RecordingPacer>();
        sim.client->setPacing(pacer, std::make_shared<SeededRandom>());
        QCOMPARE(sim.client->login("stu", "pw", ""), 1);
        sim.client->getCourseList();
        if (fullAtPause == 0) disk.fill(0);
        pacer->onPause = [&](int pause) {
            if (pause == fullAtPause) disk.fill(0);
        };
        LogCapture capture;

        const RunOutcome outcome = sim.client->doFlashComment1("课T师", 1, "");
        QCOMPARE(sim.server.requests(kPosts).size(), size_t(posts));
        QCOMPARE(int(outcome.end), end);
        QVERIFY2(outcome.reason.endsWith(kNoSpace), qPrintable(outcome.reason));
        QCOMPARE(capture.lines().filter(posts ? "进度保存失败：" : "进度记录无法读取：").size(), 1);
        QCOMPARE(jsonOf(readAll("file.json").toStdString()).at("stu").at("c1").at("1"), stored);
    }
    QDir::setCurrent(previous);
}

void TestDiskFaults::injected_data() {
    QTest::addColumn<QString>("syscall");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("folder");  // the fsync of the folder, after the rename
    QTest::newRow("write fails with EIO") << "write"
                                          << "EIO" << false;
    QTest::newRow("write fails with ENOSPC") << "write"
                                             << "ENOSPC" << false;
    QTest::newRow("fsync fails with EIO") << "fsync"
                                          << "EIO" << false;
    QTest::newRow("fsync of the folder fails with EIO") << "fsync"
                                                        << "EIO" << true;
}

void TestDiskFaults::injected() {
    QFETCH(QString, syscall);
    QFETCH(QString, error);
    QFETCH(bool, folder);
    if (QStandardPaths::findExecutable("strace").isEmpty())
        QSKIP("strace is not installed (scripts/install-deps installs it)");
    TempCwd cwd;
    const QString file = cwd.path("file.json");
    RecordFile records(file);
    records.addCourses("stu", {"c1", "c2"});
    const QByteArray before = readAll(file);

    // A dry run names each call's file (-y); the fault goes to the nth call of
    // the helper on the temporary file.json.tmp-XXXXXX, or on the folder.
    const QString trace = cwd.path("trace.txt");
    const auto dry = tracedSave({"-y", "-e", "trace=write,fsync", "-o", trace}, file, 3);
    if (dry.first != 0) QSKIP(qPrintable("strace cannot trace here: " + dry.second));
    const QString target = folder ? QDir(cwd.path(".")).canonicalPath()
                                  : QRegularExpression::escape(file) + "\\.tmp-[A-Za-z0-9]{6}";
    const QRegularExpression call("^\\d+\\s+" + syscall + "\\(\\d+<([^>]*)>");
    int nth = 0, seen = 0;
    for (const QString& line : QString::fromUtf8(readAll(trace)).split('\n')) {
        const auto m = call.match(line);
        if (!m.hasMatch()) continue;
        ++seen;
        if (QRegularExpression("^" + target + "$").match(m.captured(1)).hasMatch()) {
            nth = seen;
            break;
        }
    }
    QVERIFY2(nth > 0, qPrintable("no " + syscall + " on " + target + " in the dry run"));
    QCOMPARE(records.read().at("stu").at("c1").at("1").get<int>(), 3);
    writeAll(file, before);

    const auto [status, stderrText] =
        tracedSave({"-qq", "-o", "/dev/null", "-e",
                    QString("inject=%1:error=%2:when=%3").arg(syscall, error).arg(nth)},
                   file, 4);
    QCOMPARE(status, 1);
    const int code = error == "EIO" ? EIO : ENOSPC;
    QVERIFY2(stderrText.contains(QString::fromUtf8(std::strerror(code))), qPrintable(stderrText));
    QCOMPARE(leftovers(cwd.path(".")), QStringList());
    // The folder's sync comes after the rename: the new count is in place, and
    // the save still reports that it may not last.
    QCOMPARE(records.read().at("stu").at("c1").at("1").get<int>(), folder ? 4 : 0);
    if (!folder) QCOMPARE(readAll(file), before);
}

QTEST_GUILESS_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
