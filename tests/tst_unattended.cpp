// A run that nobody watches: the computer kept awake for the run and only for
// it, a desktop notice when it ends, and the status line counting down while a
// request waits to be tried again. python3-dbusmock stands in for logind, the
// screen saver and the notification daemon, on private system and session
// buses of the test's own.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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

private:
    QList<QVariantList> notices() {
        return notifier->calls(QStringLiteral("/org/freedesktop/Notifications"), "Notify");
    }
    std::unique_ptr<RunApp> launch(int blockAt) {
        auto app = std::make_unique<RunApp>(endpointOf(*server), *store,
                                            std::make_shared<GatePacer>(blockAt));
        app->login("stu");
        return app;
    }

    QTemporaryDir busDir;
    std::unique_ptr<PrivateBus> systemBus;
    std::unique_ptr<PrivateBus> sessionBus;
    std::unique_ptr<Mock> notifier;
    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<KeychainStore> store;
};

void TestUnattended::initTestCase() {
    Q_INIT_RESOURCE(index);
    // Before the first use of either bus in this process.
    systemBus = std::make_unique<PrivateBus>(busDir, "system");
    sessionBus = std::make_unique<PrivateBus>(busDir, "session");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address.toUtf8());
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
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    cwd = std::make_unique<TempCwd>();
    // The private session bus has no Secret Service: the remembered login
    // fails at once, which the runs do not care about.
    store = std::make_unique<KeychainStore>(testService());
    notifier->call(QStringLiteral("/org/freedesktop/Notifications"), kMockInterface,
                   QStringLiteral("ClearCalls"));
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
    QTRY_COMPARE(app->pacer->pauses(), 1);

    if (logind) QCOMPARE(inhibitors(*logind), QList<QStringList>{kHeld});
    if (saver)
        QCOMPARE(saver->calls(saverPath, "Inhibit"),
                 (QList<QVariantList>{{"Brisvane", "正在发布课件"}}));
    const QStringList refused = log.lines().filter("无法阻止系统休眠");
    QCOMPARE(refused.size(), service == "none" ? 1 : 0);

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
        QTest::qWait(200);
        QCOMPARE(notices().size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, 10000);
    const QVariantList notice = notices().first();
    QCOMPARE(notice.at(0).toString(), QStringLiteral("Brisvane"));
    QCOMPARE(notice.at(3).toString(), end == "finished" ? "发布完成" : "发布已停止");
    QCOMPARE(notice.at(4).toString(), outcome);
    QTest::qWait(200);
    QCOMPARE(notices().size(), 1);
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

QTEST_MAIN(TestUnattended)
#include "tst_unattended.moc"
