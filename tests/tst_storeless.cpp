// Start-up and login when the credential store cannot serve. Run twice: with
// no D-Bus session at all, and (BRISVANE_TEST_HUNG_STORE=1, on a private bus)
// with a Secret Service that takes every call and never answers.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QtTest>

#include "docomment.h"
#include "logcapture.h"
#include "mainui.h"
#include "rememberedlogin.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

// The store's own limit, which the hung store waits out: ten times what its
// first call takes to reach the bus on a loaded machine under a sanitizer.
constexpr auto kLimit = 2000ms;
const QString kNoAnswer = QStringLiteral("系统密码库在 2000 毫秒内没有响应");
// D-Bus's own call timeout, which a store without a limit of its own would wait
// out: the window's start with the store's limit in it fits ten times over.
constexpr qint64 kPromptMs = 25000;

// Owns the Secret Service's name and swallows every call.
class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        ++calls;
        return true;  // handled, and never answered
    }
    int calls = 0;
};

Json fixture() {
    return jsonOf(R"({
      "users": [{"userName": "alice", "userPwd": "s3cret-pw", "userId": "u-1", "displayName": "A", "courses": ["c1"]}],
      "courses": [{"courseOpenId": "c1", "openClassId": "k1", "courseName": "数学", "termName": "T", "assistTeacherName": "Z", "modules": []}]
    })");
}

bool hungMode() {
    return qgetenv("BRISVANE_TEST_HUNG_STORE") == "1";
}

}  // namespace

class TestStoreless : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void storeFailsWithinLimit();
    void startUpAndLogin();

private:
    SilentSecretService silent;
};

void TestStoreless::initTestCase() {
    Q_INIT_RESOURCE(index);
    if (!hungMode()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "the hung store needs a private session bus");
    QVERIFY(bus.registerService("org.freedesktop.secrets"));
    QVERIFY(
        bus.registerVirtualObject("/org/freedesktop/secrets", &silent, QDBusConnection::SubPath));
}

void TestStoreless::storeFailsWithinLimit() {
    KeychainStore store(testService(), kLimit);
    QElapsedTimer clock;
    clock.start();
    const Result<std::optional<QByteArray>> first = store.read(RememberedLogin::entryKey);
    const qint64 firstMs = clock.restart();
    const int callsBefore = silent.calls;
    const Result<void> second = store.write(RememberedLogin::entryKey, "x");
    const qint64 secondMs = clock.elapsed();
    QVERIFY(!first.ok() && !second.ok());
    if (hungMode()) {
        QCOMPARE(first.failure().kind, QuorvelError::Kind::StoreTimedOut);
        QCOMPARE(first.failure().message, kNoAnswer);
        QVERIFY(silent.calls > 0);
        // Waited out, but for what a coarse timer (Qt's from 2 s on) may cut: 5%.
        QVERIFY2(firstMs >= kLimit.count() * 95 / 100 && firstMs < kPromptMs,
                 qPrintable(QString::number(firstMs)));
        // Behind a job that never finished nothing else could run: refused at
        // once, without asking the store.
        QCOMPARE(second.failure().kind, QuorvelError::Kind::StoreTimedOut);
        QCOMPARE(second.failure().message, QStringLiteral("系统密码库的上一个请求尚未结束"));
        QCOMPARE(silent.calls, callsBefore);
        QVERIFY2(secondMs < kPromptMs, qPrintable(QString::number(secondMs)));
    } else {
        // Failed, not TimedOut: both answered before the time limit.
        QCOMPARE(first.failure().kind, QuorvelError::Kind::StoreFailed);
        QCOMPARE(second.failure().kind, QuorvelError::Kind::StoreFailed);
        // In Chinese, with libsecret's own reason (no bus to connect to) after the colon.
        for (const QString& error : {first.failure().message, second.failure().message})
            QVERIFY2(QRegularExpression(QStringLiteral("^系统密码库出错：.*connect"))
                         .match(error)
                         .hasMatch(),
                     qPrintable(error));
    }
}

void TestStoreless::startUpAndLogin() {
    sim::SimServer server(fixture());
    QVERIFY(server.start());
    TempCwd cwd;
    writeAll("userInfo.json", R"({"user": "alice", "pwd": ""})");
    KeychainStore store(testService(), kLimit);

    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    App app(endpointOf(server), store);
    MainUI& ui = app.ui;
    QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ui.lineEdit->text(), QStringLiteral("alice"));
    QCOMPARE(ui.lineEdit_2->text(), QString());
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines()[0].startsWith(
                 hungMode() ? QStringLiteral("未能读取记住的密码：") + kNoAnswer
                            : QStringLiteral("未能读取记住的密码：系统密码库出错：")),
             qPrintable(log.lines()[0]));

    ui.lineEdit_2->setText("s3cret-pw");
    ui.checkBox_2->setChecked(true);
    log.clear();
    BoxAnswerer boxes;
    clock.restart();
    QTest::mouseClick(ui.pushButton, Qt::LeftButton);
    QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(boxes.seen.size(), 1u);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("登陆成功！"));
    QCOMPARE(ui.pushButton->text(), QStringLiteral("注销"));
    QVERIFY(ui.groupBox_2->isEnabled());
    QCOMPARE(ui.comboBox->count(), 1);
    // The file part of the remembered login is written all the same.
    QCOMPARE(readAll("userInfo.json"), QByteArray(R"({"user": "alice", "pwd": ""})"));
    QVERIFY2(log.lines().join('\n').contains(
                 hungMode() ? QStringLiteral("未能保存记住的登录：系统密码库的上一个请求尚未结束")
                            : QStringLiteral("未能保存记住的登录：系统密码库出错：")),
             qPrintable(log.lines().join('\n')));
    for (const QString& line : log.lines()) QVERIFY(!line.contains("s3cret-pw"));
    // The user learns that the password was not kept.
    QCOMPARE(ui.statusbar->currentMessage(),
             hungMode() ? QStringLiteral("登录成功，但密码未能记住：系统密码库没有响应")
                        : QStringLiteral("登录成功，但密码未能记住：系统密码库不可用或拒绝了保存"));

    // Logged out and in again without "记住密码": nothing to keep, nothing to warn of.
    QTest::mouseClick(ui.pushButton, Qt::LeftButton);
    QCOMPARE(ui.pushButton->text(), QStringLiteral("登陆"));
    ui.lineEdit->setText("alice");
    ui.lineEdit_2->setText("s3cret-pw");
    ui.checkBox_2->setChecked(false);
    QTest::mouseClick(ui.pushButton, Qt::LeftButton);
    QCOMPARE(ui.pushButton->text(), QStringLiteral("注销"));
    QCOMPARE(readAll("userInfo.json"), QByteArray(R"({"user": "", "pwd": ""})"));
    QCOMPARE(ui.statusbar->currentMessage(), QStringLiteral("登录成功，共 1 门课程"));
}

QTEST_MAIN(TestStoreless)
#include "tst_storeless.moc"
