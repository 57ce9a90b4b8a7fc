// The HTTP session and the login against the simulated platform.
#include <QElapsedTimer>
#include <QtTest>

#include "logcapture.h"
#include "testsupport.h"

namespace {

const char* const kLogin = "/api/common/login/login";
const QString kOddPassword = QStringLiteral("a+b&c=d%e 密码");

Json fixture() {
    return jsonOf(R"({
      "users": [
        {"userName": "alice", "userPwd": "secret", "userId": "u-1", "displayName": "Alice 同学", "courses": ["c1"]},
        {"userName": "李四", "userPwd": "a+b&c=d%e 密码", "userId": 42, "displayName": "李四", "courses": ["c1"]},
        {"userName": "captcha", "userPwd": "pw", "userId": "u-3", "displayName": "C", "loginCode": -16},
        {"userName": "odd", "userPwd": "pw", "userId": "u-4", "displayName": "O", "loginCode": 7}
      ],
      "courses": [{"courseOpenId": "c1", "openClassId": "k1", "courseName": "A", "termName": "B",
                   "assistTeacherName": "C", "modules": []}]
    })");
}

}  // namespace

class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void init() {
        cwd = std::make_unique<TempCwd>();  // the listing writes file.json
        sim = std::make_unique<SimClient>(fixture());
    }
    void cleanup() {
        sim.reset();
        cwd.reset();
    }

    void login_data();
    void login();
    void transportFailure_data();
    void transportFailure();
    void headersCookiesAndForm();
    void otherCaRefused();

private:
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<SimClient> sim;
};

void TestLogin::login_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("success")
        << "alice"
        << "secret" << 1
        << QStringList{
               R"({"code":1,"userId":"u-1","userName":"alice","displayName":"Alice 同学"})"};
    QTest::newRow("odd password, number id")
        << "李四" << kOddPassword << 1
        << QStringList{R"({"code":1,"userId":42,"userName":"李四","displayName":"李四"})"};
    QTest::newRow("wrong password") << "alice"
                                    << "Secret" << -2 << QStringList{"密码错误！"};
    QTest::newRow("unknown user") << "bob"
                                  << "secret" << -1 << QStringList{"用户不存在！"};
    QTest::newRow("code -16 is silent") << "captcha"
                                        << "pw" << -16 << QStringList{};
    QTest::newRow("unknown code") << "odd"
                                  << "pw" << 0 << QStringList{"未知错误 {\"code\":7"};
}

void TestLogin::login() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(QStringList, log);

    LogCapture capture;
    QCOMPARE(sim->client->login(name, password, ""), result);
    QCOMPARE(sim->client->username, name);

    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), log.size());
    for (int i = 0; i < log.size(); ++i)
        QVERIFY2(lines[i].startsWith(log[i]), qPrintable(lines[i]));
    for (const QString& line : lines) QVERIFY(!line.contains(password));

    const auto sent = sim->server.requests(kLogin);
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(q(sent[0].field("userPwd")), password);
}

void TestLogin::transportFailure_data() {
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<QString>("why");

    QTest::newRow("dropped") << sim::Fault::drop() << "";
    QTest::newRow("cut half-way") << sim::Fault::cutHalf() << "";
    QTest::newRow("stalled past the time limit") << sim::Fault::stallFor(kLongStall) << "";
    QTest::newRow("not JSON") << sim::Fault::notJson() << "not JSON";
    QTest::newRow("HTML error page") << sim::Fault::html500() << "not JSON";
    QTest::newRow("no code") << sim::Fault::reply(200, R"({"msg":"?"})") << "missing member code";
    QTest::newRow("success without userId")
        << sim::Fault::reply(200, R"({"code":1,"userName":"alice","displayName":"A"})")
        << "missing member userId";
    QTest::newRow("redirect to http")
        << sim::Fault::redirect("http://127.0.0.1:9/api/common/login/login") << "not JSON";
}

void TestLogin::transportFailure() {
    QFETCH(sim::Fault, fault);
    QFETCH(QString, why);

    sim->server.failOn(kLogin, 1, fault);
    if (fault.kind == sim::Fault::Kind::Stall) sim->client->http().setTimeLimits(kStallLimits);
    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(sim->client->login("alice", "secret", ""), 0);
    QVERIFY2(std::chrono::milliseconds(clock.elapsed()) < kLongStall / 2,
             "a failed login ends at the time limit, not when a stall does");
    QCOMPARE(sim->client->username, QString("alice"));

    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith("登录失败：") && lines[0].contains(why), qPrintable(lines[0]));
    QVERIFY(!lines[0].contains("secret"));
    // Redirects are not followed: the platform saw exactly one request.
    QCOMPARE(sim->server.requests().size(), size_t(1));

    // The session recovers: the next login goes through.
    QCOMPARE(sim->client->login("alice", "secret", ""), 1);
}

void TestLogin::headersCookiesAndForm() {
    QCOMPARE(sim->client->login("alice", "secret", ""), 1);
    QCOMPARE(sim->client->login("李四", kOddPassword, ""), 1);
    QCOMPARE(sim->client->getCourseList(), QStringList{"ABC"});

    const auto sent = sim->server.requests();
    QCOMPARE(sent.size(), size_t(3));
    for (const auto& r : sent) {
        QCOMPARE(q(r.header("Origin")), QString(kSiteOrigin));
        QCOMPARE(q(r.header("Referer")), QString(kSiteOrigin) + "/");
        QCOMPARE(q(r.header("User-Agent")),
                 QString("Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like "
                         "Gecko) Chrome/72.0.3626.119 Safari/537.36"));
        QCOMPARE(q(r.header("X-Requested-With")), QString("XMLHttpRequest"));
        QVERIFY(q(r.header("Content-Type")).startsWith("application/x-www-form-urlencoded"));
    }
    // Fields in order, odd characters intact.
    sim::Fields expected{
        {"userName", "李四"}, {"userPwd", kOddPassword.toStdString()}, {"verifyCode", ""}};
    QVERIFY(sent[1].form == expected);
    // The first login's cookie goes with the second; the second's with the listing.
    QVERIFY(sent[0].cookies.empty());
    QVERIFY(!sent[1].cookies.empty());
    QCOMPARE(q(sent[1].user), QString("alice"));
    QCOMPARE(q(sent[2].user), QString("李四"));
    QVERIFY(sent[2].body.empty());
    // One TLS handshake for the whole session.
    QCOMPARE(sim->client->http().connectionsMade(), 1L);
    QCOMPARE(sim->server.connections(), size_t(1));
}

void TestLogin::otherCaRefused() {
    sim::SimServer other(fixture());
    QVERIFY(other.start());
    quorvel client(Endpoint{sim->server.origin(), kSiteOrigin, "", other.caPem()});
    LogCapture capture;
    QCOMPARE(client.login("alice", "secret", ""), 0);
    QCOMPARE(capture.lines().size(), 1);
    QVERIFY2(capture.lines()[0].contains("certificate", Qt::CaseInsensitive),
             qPrintable(capture.lines()[0]));
    QVERIFY(sim->server.requests().empty());
}

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
