// A run that nobody watches: the computer kept awake for the run and only for
// it, a desktop notice when it ends, and the status line counting down while a
// request waits to be tried again. python3-dbusmock stands in for logind, the
// screen saver and the notification daemon, on private system and session
// buses of the test's own.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "desktopnotice.h"
#include "filebytes.h"
#include "log.h"
#include "logcapture.h"
#include "runsupport.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

const char* const kCells = "/api/study/process/getCellByTopicId";
const QString kThree = QStringLiteral("三节课T师");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kNotices = QStringLiteral("org.freedesktop.Notifications");

Json fixture() {
    return oneStudent(Json::array({plainCourse("c-3", "三节课", 3)}));
}

// A bus of the test's own that starts no service by itself: only the mocks answer.
class PrivateBus {
public:
    explicit PrivateBus(const QTemporaryDir& dir, const QString& name) {
        const QString config = dir.filePath(name + ".conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the bus configuration");
        file.write(QStringLiteral("<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:dir=%1</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context='default'>\n"
                                  "    <allow send_destination='*' eavesdrop='true'/>\n"
                                  "    <allow eavesdrop='true'/>\n"
                                  "    <allow own='*'/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(dir.path())
                       .toUtf8());
        file.close();
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--config-file=" + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(30000)) qFatal("dbus-daemon did not start");
        address = QString::fromUtf8(daemon.readLine().trimmed());
    }
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
    QString address;

private:
    QProcess daemon;
};

// One python3 -m dbusmock, which owns `name` on `bus` while it lives.
class Mock {
public:
    Mock(QDBusConnection connection, QString service, const QStringList& args)
        : bus(std::move(connection)), name(std::move(service)) {
        // Not the test's own output: a test that dies would leave the mock
        // holding ctest's pipe open until the time limit.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral(PYTHON3), QStringList{"-m", "dbusmock"} + args);
        QElapsedTimer clock;
        clock.start();
        // Generous: python3 starts in a fraction of a second, on a loaded machine in seconds.
        while (!bus.interface()->isServiceRegistered(name) && clock.elapsed() < 60000)
            QTest::qWait(20);
        if (!bus.interface()->isServiceRegistered(name))
            qFatal("%s did not appear", qPrintable(name));
    }
    ~Mock() {
        process.terminate();
        process.waitForFinished(3000);
        QElapsedTimer clock;
        clock.start();
        while (bus.interface()->isServiceRegistered(name) && clock.elapsed() < 5000)
            QTest::qWait(20);
    }
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(name, path, interface, method);
        message.setArguments(args);
        return bus.call(message, QDBus::Block);
    }
    // The arguments of each call of method that the mock's object at path received.
    QList<QVariantList> calls(const QString& path, const QString& method) {
        const QDBusMessage reply =
            call(path, kMockInterface, QStringLiteral("GetMethodCalls"), {method});
        QList<QVariantList> out;
        if (reply.type() != QDBusMessage::ReplyMessage) return out;
        const auto list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 when = 0;
            QVariantList args;
            list.beginStructure();
            list >> when >> args;
            list.endStructure();
            for (QVariant& arg : args)
                if (arg.userType() == qMetaTypeId<QDBusVariant>())
                    arg = arg.value<QDBusVariant>().variant();
            out << args;
        }
        list.endArray();
        return out;
    }

private:
    QDBusConnection bus;
    QString name;
    QProcess process;
};

// What logind lists as held: what, who, why and mode of each lock.
QList<QStringList> inhibitors(Mock& logind) {
    const QDBusMessage reply =
        logind.call(QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), "ListInhibitors");
    QList<QStringList> out;
    if (reply.type() != QDBusMessage::ReplyMessage) return out;
    const auto list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        quint32 uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        out << QStringList{what, who, why, mode};
    }
    list.endArray();
    return out;
}

const QStringList kHeld = {"sleep:idle", "Brisvane", "正在发布课件", "block"};

// A system bus that never answers, as a hung dbus-daemon: a unix socket that
// takes every connection and never reads from it.
class HungBus {
public:
    explicit HungBus(const QString& path)
        : listening(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (listening < 0 || size_t(name.size()) >= sizeof(where.sun_path))
            qFatal("no socket for the bus");
        std::memcpy(where.sun_path, name.constData(), size_t(name.size()));
        if (bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
            listen(listening, 64) != 0)
            qFatal("cannot listen on %s", name.constData());
        address = "unix:path=" + name;
        taker = std::thread([this] {
            for (;;) {
                const int taken = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
                if (taken < 0) return;  // shut down
                std::lock_guard<std::mutex> lock(mutex);
                held.push_back(taken);
            }
        });
    }
    ~HungBus() {
        shutdown(listening, SHUT_RDWR);
        taker.join();
        close(listening);
        for (const int fd : held) close(fd);
    }
    size_t connections() {
        std::lock_guard<std::mutex> lock(mutex);
        return held.size();
    }
    QByteArray address;

private:
    int listening;
    std::thread taker;
    std::mutex mutex;
    std::vector<int> held;
};

}  // namespace

class TestUnattended : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void awakeForTheRun_data();
    void awakeForTheRun();
    void countdownInStatusLine();
    void noticeWithoutLiveMarkup_data();
    void noticeWithoutLiveMarkup();
    void bigRefusalBounded();
    void hungSystemBus_data();
    void hungSystemBus();
    // Last: it stops the notification daemon.
    void noticeWithoutDaemonLogged();

private:
    // What the notification daemon answers to GetCapabilities.
    void serverTakesMarkup(bool markup) {
        notifier->call(
            QStringLiteral("/org/freedesktop/Notifications"), kMockInterface,
            QStringLiteral("AddMethod"),
            {kNotices, QStringLiteral("GetCapabilities"), QString(), QStringLiteral("as"),
             markup ? QStringLiteral("ret = ['body', 'body-markup', 'actions']")
                    : QStringLiteral("ret = ['body', 'actions']")});
    }
    QList<QVariantList> notices() {
        return notifier->calls(QStringLiteral("/org/freedesktop/Notifications"), "Notify");
    }
    // A notice of the test's own, sent as the window sends its notices and on
    // the same connection, whose messages keep their order: the daemon gets it
    // after every notice the window sent before. Returns its summary.
    QString sendSentinel() {
        const QString summary = QStringLiteral("sentinel %1").arg(++sentinels);
        showDesktopNotice(summary, QStringLiteral("sentinel"));
        return summary;
    }
    bool lastNoticeIs(const QString& summary) {
        const QList<QVariantList> all = notices();
        return !all.isEmpty() && all.last().at(3).toString() == summary;
    }
    std::unique_ptr<RunApp> launch(int blockAt) {
        auto app = std::make_unique<RunApp>(endpointOf(*server), *store,
                                            std::make_shared<GatePacer>(blockAt));
        app->login("stu");
        return app;
    }

    QTemporaryDir busDir;
    std::unique_ptr<PrivateBus> systemBus;
    std::unique_ptr<HungBus> hungBus;  // instead of systemBus
    std::unique_ptr<PrivateBus> sessionBus;
    std::unique_ptr<Mock> notifier;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<KeychainStore> store;
    int sentinels = 0;
};

void TestUnattended::initTestCase() {
    Q_INIT_RESOURCE(index);
    // Before the first use of either bus in this process. A bus once used
    // stays the process's: the hung one is a run of its own (tst_unattended_hung).
    if (qEnvironmentVariableIsSet("BRISVANE_TEST_HUNG_SYSTEM_BUS")) {
        hungBus = std::make_unique<HungBus>(busDir.filePath("system_bus_socket"));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", hungBus->address);
    } else {
        systemBus = std::make_unique<PrivateBus>(busDir, "system");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address.toUtf8());
    }
    sessionBus = std::make_unique<PrivateBus>(busDir, "session");
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus->address.toUtf8());
    notifier = std::make_unique<Mock>(QDBusConnection::sessionBus(), kNotices,
                                      QStringList{"--template", "notification_daemon"});
}

void TestUnattended::cleanupTestCase() {
    notifier.reset();
    sessionBus.reset();
    systemBus.reset();
}

void TestUnattended::init() {
    if (hungBus && QTest::currentTestFunction() != QByteArray("hungSystemBus"))
        QSKIP("needs a system bus that answers");
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    cwd = std::make_unique<TempCwd>();
    // The private session bus has no Secret Service: the remembered login
    // fails at once, which the runs do not care about.
    store = std::make_unique<KeychainStore>(testService());
    notifier->call(QStringLiteral("/org/freedesktop/Notifications"), kMockInterface,
                   QStringLiteral("ClearCalls"));
    serverTakesMarkup(true);
}

void TestUnattended::cleanup() {
    store.reset();
    cwd.reset();
    server.reset();
}

void TestUnattended::awakeForTheRun_data() {
    QTest::addColumn<QString>("service");  // what keeps the computer awake
    QTest::addColumn<QString>("end");      // how the run ends
    for (const char* service : {"logind", "screen saver", "none"})
        for (const char* end : {"finished", "failed", "stopped"})
            QTest::newRow(qPrintable(QString("%1, %2").arg(service, end))) << service << end;
}

// Held from the run's start to its end, however it ends, and given back then,
// not when the window goes. One notice per run end, with the outcome line; none for a run that
// the user stopped by closing the window.
void TestUnattended::awakeForTheRun() {
    QFETCH(QString, service);
    QFETCH(QString, end);

    std::unique_ptr<Mock> logind;
    std::unique_ptr<Mock> saver;
    const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    if (service == "logind")
        logind = std::make_unique<Mock>(QDBusConnection::systemBus(), kLogind,
                                        QStringList{"--template", "logind"});
    if (service == "screen saver") {
        saver = std::make_unique<Mock>(QDBusConnection::sessionBus(), kSaver,
                                       QStringList{"--session", kSaver, saverPath, kSaver});
        saver->call(saverPath, kMockInterface, "AddMethod", {"", "Inhibit", "ss", "u", "ret = 7"});
        saver->call(saverPath, kMockInterface, "AddMethod", {"", "UnInhibit", "u", "", ""});
    }
    if (end == "failed") server->failOn(kPosts, 2, sim::Fault::html500());

    LogCapture log;
    auto app = launch(1);  // the pause before the first post holds the run
    app->start(kThree);
    QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), 1, 30000);

    // Asked for beside the run, which does not wait for it.
    if (logind) QTRY_COMPARE_WITH_TIMEOUT(inhibitors(*logind), QList<QStringList>{kHeld}, 30000);
    if (saver)
        QTRY_COMPARE_WITH_TIMEOUT(saver->calls(saverPath, "Inhibit"),
                                  (QList<QVariantList>{{"Brisvane", "正在发布课件"}}), 30000);
    if (service == "none")
        QTRY_COMPARE_WITH_TIMEOUT(log.lines().filter("无法阻止系统休眠").size(), 1, 30000);
    QCOMPARE(log.lines().filter("无法阻止系统休眠").size(), service == "none" ? 1 : 0);

    if (end == "stopped") {
        QVERIFY(app->close(QMessageBox::Yes));
    } else {
        // The window's slot of finish, in this thread: a spy on the signal
        // itself would run in the worker's.
        app->pacer->release();
        QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    }
    QVERIFY(app->worker.waitEnded(10000));
    // Let go at the run's end, while the window lives on and nothing else happens.
    if (logind)
        QTRY_VERIFY2_WITH_TIMEOUT(inhibitors(*logind).isEmpty(), "the lock outlived the run",
                                  10000);
    if (saver)
        QTRY_COMPARE_WITH_TIMEOUT(saver->calls(saverPath, "UnInhibit"), (QList<QVariantList>{{7u}}),
                                  10000);

    const QString outcome = app->status();
    QCOMPARE(outcome.startsWith("完成"), end == "finished");
    if (end == "stopped") {
        // Once the window's slot of finish has run (it enables the panel again).
        QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 30000);
        const QString sentinel = sendSentinel();
        QTRY_VERIFY_WITH_TIMEOUT(lastNoticeIs(sentinel), 30000);
        QCOMPARE(notices().size(), 1);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, 10000);
    const QVariantList notice = notices().first();
    QCOMPARE(notice.at(0).toString(), QStringLiteral("Brisvane"));
    QCOMPARE(notice.at(3).toString(), (end == "finished" ? "发布完成：" : "发布已停止：") + kThree);
    QCOMPARE(notice.at(4).toString(), outcome);
    const QString sentinel = sendSentinel();
    QTRY_VERIFY_WITH_TIMEOUT(lastNoticeIs(sentinel), 30000);
    QCOMPARE(notices().size(), 2);
}

// A read held back past its time limit is tried again; the status line counts
// the wait down and the run finishes by itself.
void TestUnattended::countdownInStatusLine() {
    auto app = launch(0);
    RetrySchedule fast;
    fast.second = std::chrono::milliseconds(20);
    app->client.setRetry(fast);
    app->client.http().setTimeLimits(kStallLimits);
    server->failOn(kCells, 1, sim::Fault::stallFor(kLongStall));
    QSignalSpy shown(app->ui.statusbar, &QStatusBar::messageChanged);

    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QStringList texts;
    for (const auto& args : shown) texts << args.at(0).toString();
    const QStringList countdown = texts.filter("网络中断");
    QCOMPARE(
        countdown,
        (QStringList{"网络中断，5 秒后重试…（第 1 次重试）", "网络中断，4 秒后重试…（第 1 次重试）",
                     "网络中断，3 秒后重试…（第 1 次重试）", "网络中断，2 秒后重试…（第 1 次重试）",
                     "网络中断，1 秒后重试…（第 1 次重试）", "网络中断，正在第 1 次重试…"}));
    QCOMPARE(app->status(), QStringLiteral("完成：共 3 个课件，全部已发布"));
    QCOMPARE(server->requests(kPosts).size(), size_t(3));
    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, 10000);
}

void TestUnattended::noticeWithoutLiveMarkup_data() {
    QTest::addColumn<bool>("markup");  // the server advertises body-markup
    QTest::newRow("a server that draws markup") << true;
    QTest::newRow("a server of plain text") << false;
}

// A refusal that holds a link and a local image: a server that reads markup
// gets them as entities, one that does not gets the text as it is.
void TestUnattended::noticeWithoutLiveMarkup() {
    QFETCH(bool, markup);
    serverTakesMarkup(markup);
    const QString msg = QStringLiteral(
        "<a href=\"https://x.example/\">点此重新登录</a><img src=\"file:///etc/hostname\"/>"
        "<b>粗体</b> & more");
    server->failOn(kPosts, 1,
                   sim::Fault::reply(200, oneLine(Json{{"code", 0}, {"msg", utf8(msg)}})));
    auto app = launch(0);
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    const QString outcome = app->status();
    QVERIFY2(outcome.contains(msg), qPrintable(outcome));

    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, 30000);
    const QString body = notices().first().at(4).toString();
    if (!markup) {
        QCOMPARE(body, outcome);
        return;
    }
    QVERIFY2(!body.contains('<') && !body.contains('>'), qPrintable(body));
    QVERIFY2(
        body.contains(QStringLiteral("&lt;a href=\"https://x.example/\"&gt;点此重新登录&lt;/a&gt;"
                                     "&lt;img src=\"file:///etc/hostname\"/&gt;")),
        qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral(" &amp; more")), qPrintable(body));
    // Read back as markup, the body is the outcome line.
    QString unescaped = body;
    unescaped.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    QCOMPARE(unescaped, outcome);
}

// A refusal of 8 MB without a msg: the log keeps its start and its login, and
// neither it, the status line nor the notice carries the reply whole.
void TestUnattended::bigRefusalBounded() {
    const QString start =
        QStringLiteral("Brisvane 测试 启动（进程 %1）").arg(QCoreApplication::applicationPid());
    Log::toFile(QStringLiteral("brisvane.log"));
    Log::fileLine(start);
    std::string big = R"({"code": 0, "data": ")";
    while (big.size() < 8 * 1024 * 1024) big += "拒绝了x";
    big += R"("})";
    server->failOn(kPosts, 1, sim::Fault::reply(200, big));
    {
        auto app = launch(0);
        QVERIFY(app->ui.groupBox_2->isEnabled());
        app->start(kThree);
        QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 20000);
        const QString outcome = app->status();
        QVERIFY2(outcome.startsWith(QStringLiteral("已停止")), qPrintable(outcome.left(200)));
        QVERIFY2(outcome.toUtf8().size() < 4096, qPrintable(QString::number(outcome.size())));
        QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, 30000);
        const QVariantList notice = notices().first();
        const QByteArray body = notice.at(4).toString().toUtf8();
        QVERIFY2(body.size() < 4096, qPrintable(QString::number(body.size())));
        QVERIFY(notice.at(3).toString().toUtf8().size() < 4096);
    }
    Log::toFile(QString());

    const QByteArray log = readAll("brisvane.log");
    const qint64 older = QFileInfo("brisvane.log.1").size();  // 0 when there is none
    QVERIFY2(log.size() + older < 2 * 1024 * 1024,
             qPrintable(QString("%1 + %2 bytes").arg(log.size()).arg(older)));
    QVERIFY(log.contains(start.toUtf8()));
    QVERIFY(log.contains(R"({"code":1,"userId":"u","userName":"stu")"));
    // Cut at characters' ends: the file is whole UTF-8.
    QVERIFY(!QString::fromUtf8(log).contains(QChar::ReplacementCharacter));
}

void TestUnattended::hungSystemBus_data() {
    QTest::addColumn<bool>("givenUp");  // closed after the lock was given up, not while asked for
    QTest::newRow("closed while the lock is asked for") << false;
    QTest::newRow("closed after it was given up") << true;
}

// A system bus that never answers holds up neither the run nor its end: the
// first post goes out before the lock is given up at the bus's limit, the lock
// is given up with a line in the log, and a close during the run ends it
// without waiting out the lock's thread.
void TestUnattended::hungSystemBus() {
    QFETCH(bool, givenUp);
    if (!hungBus) QSKIP("run by tst_unattended_hung, whose system bus never answers");

    LogCapture log;
    // The give-up lines logged when the first post came, noted in the server's
    // thread as it records the post; -1 before it.
    std::atomic<int> givenUpAtFirstPost{-1};
    server->setRecorder([&](const sim::RecordedRequest& request) {
        if (request.path == kPosts && givenUpAtFirstPost < 0)
            givenUpAtFirstPost = int(log.lines().filter("无法阻止系统休眠").size());
    });
    auto app = launch(2);  // the pause after the first post holds the run
    QElapsedTimer sinceStart;
    sinceStart.start();
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(givenUpAtFirstPost >= 0, 30000);
    qInfo("first post %lld ms after the start", sinceStart.elapsed());
    QVERIFY2(givenUpAtFirstPost == 0, "the first post waited for the lock to be given up");
    QTRY_VERIFY_WITH_TIMEOUT(hungBus->connections() >= 1, 30000);  // the lock was asked for there
    if (givenUp) {
        QTRY_COMPARE_WITH_TIMEOUT(log.lines().filter("无法阻止系统休眠").size(), 1, 20000);
        const QString said = log.lines().filter("无法阻止系统休眠").first();
        QVERIFY2(said.contains("login1：no answer within 3 s"), qPrintable(said));
    }

    // A hang catcher: the lock's thread not ending in time shows in the log below.
    QElapsedTimer sinceClose;
    sinceClose.start();
    QVERIFY(app->close(QMessageBox::Yes));
    qInfo("closed %lld ms after Yes", sinceClose.elapsed());
    QVERIFY2(sinceClose.elapsed() < 30000, qPrintable(QString::number(sinceClose.elapsed())));
    QVERIFY(!app->worker.isRunning());
    QCOMPARE(server->requests(kPosts).size(), size_t(1));
    QVERIFY(log.lines().filter("休眠阻止未能按时解除").isEmpty());
}

// A desktop without notifications: the log says so in words, then the bus's.
void TestUnattended::noticeWithoutDaemonLogged() {
    notifier.reset();
    LogCapture log;
    showDesktopNotice(QStringLiteral("发布完成：课"), QStringLiteral("完成"));
    QTRY_COMPARE(log.lines().filter("桌面通知未能显示").size(), 1);
    const QString line = log.lines().filter("桌面通知未能显示").first();
    QVERIFY2(line.startsWith(QStringLiteral("桌面通知未能显示：桌面没有通知服务（")),
             qPrintable(line));
    QVERIFY2(line.contains(kNotices), qPrintable(line));
}

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
