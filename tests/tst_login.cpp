// The HTTP session and the login against the simulated platform; how a login
// ends on each fault of a reply is in tst_faults.
#include <QtTest>

#include "logcapture.h"
#include "testsupport.h"

namespace {

// Filters the simulated server's recorded requests down to the login posts.
const char* const kLogin = "/api/common/login/login";
// Must equal the fixture's password for 李四. Its characters are the ones a form body has to escape:
// a bare & would end the field, and a bare + would be read as a blank.
const QString kOddPassword = QStringLiteral("a+b&c=d%e 密码");

// The rows of login_data depend on these users: loginCode makes the platform answer with that code
// although the password is right, and userId is text for one user and a number for another. The
// listing's expected "ABC" is courseName, termName and assistTeacherName joined.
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

// QtTest runs init and cleanup around every data row, so each row has a fresh server and client,
// and the request counts below start from zero.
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
    // Holds how each expected line begins, in order; an empty list means that nothing may be
    // logged.
    QTest::addColumn<QStringList>("log");

    QTest::newRow("success")
        << "alice"
        << "secret" << 1
        << QStringList{
               R"({"code":1,"userId":"u-1","userName":"alice","displayName":"Alice 同学"})"};
    QTest::newRow("odd password, number id")
        << "李四" << kOddPassword << 1
        << QStringList{R"({"code":1,"userId":42,"userName":"李四","displayName":"李四"})"};
    // Differs from the stored password only in the case of its first letter.
    QTest::newRow("wrong password") << "alice"
                                    << "Secret" << -2 << QStringList{"密码错误！"};
    QTest::newRow("unknown user") << "bob"
                                  << "secret" << -1 << QStringList{"用户不存在！"};
    // This code comes back to the caller unchanged, while the 7 of the next row becomes 0 and is
    // logged with the reply.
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
    // Checked on every row, so the name is kept after a refused login too.
    QCOMPARE(sim->client->username, name);

    const QStringList lines = capture.lines();
    // Compared first: a mismatch returns here, so lines[i] below stays in range.
    QCOMPARE(lines.size(), log.size());
    for (int i = 0; i < log.size(); ++i)
        QVERIFY2(lines[i].startsWith(log[i]), qPrintable(lines[i]));
    for (const QString& line : lines) QVERIFY(!line.contains(password));

    const auto sent = sim->server.requests(kLogin);
    // Exactly one post, also on the refused rows: a refusal is not tried again.
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(q(sent[0].field("userPwd")), password);
}

void TestLogin::headersCookiesAndForm() {
    QCOMPARE(sim->client->login("alice", "secret", ""), 1);
    QCOMPARE(sim->client->login("李四", kOddPassword, ""), 1);
    QCOMPARE(sim->client->getCourseList(), QStringList{"ABC"});

    // Nothing was cleared in between, so the indexes follow the calls: 0 is alice's login, 1 is
    // 李四's, 2 is the listing.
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
    // Compares the whole form, so an additional field fails as well; verifyCode is sent even when
    // empty.
    QVERIFY(sent[1].form == expected);
    // The first login's cookie goes with the second; the second's with the listing.
    QVERIFY(sent[0].cookies.empty());
    QVERIFY(!sent[1].cookies.empty());
    QCOMPARE(q(sent[1].user), QString("alice"));
    QCOMPARE(q(sent[2].user), QString("李四"));
    // The listing has no body, yet the loop above requires the form Content-Type of it too.
    QVERIFY(sent[2].body.empty());
    // One TLS handshake for the whole session.
    QCOMPARE(sim->client->http().connectionsMade(), 1L);
    QCOMPARE(sim->server.connections(), size_t(1));
}

void TestLogin::otherCaRefused() {
    sim::SimServer other(fixture());
    QVERIFY(other.start());
    // Connects to the fixture's server but is given the CA of the other one, so the certificate
    // presented cannot be verified.
    quorvel client(Endpoint{sim->server.origin(), kSiteOrigin, "", other.caPem()});
    LogCapture capture;
    // An unknown code also gives 0; the logged line is what tells the two apart.
    QCOMPARE(client.login("alice", "secret", ""), 0);
    QCOMPARE(capture.lines().size(), 1);
    QVERIFY2(capture.lines()[0].contains("certificate", Qt::CaseInsensitive),
             qPrintable(capture.lines()[0]));
    // The handshake fails before any HTTP is sent, so the name and password never leave the
    // client.
    QVERIFY(sim->server.requests().empty());
}

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
