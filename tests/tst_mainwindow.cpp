// The real window against the in-process simulated platform: the login and
// logout button, the message boxes, the course list and the remembered login
// across restarts of the window.
#include <QtTest>
#include <atomic>
#include <vector>

#include "docomment.h"
#include "logcapture.h"
#include "mainui.h"
#include "rememberedlogin.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

// The two paths pick requests out of the server's record and choose which request a fault hits.
const char* const kLogin = "/api/common/login/login";
const char* const kCourses = "/api/student/learning/getLearnningCourseList";
// The button has three texts: this one at the start and after a refused login, kLoggedIn after a
// successful one, and kAfterLogout after a logout. The first and the last differ, so a test after
// a logout must not compare with kLoggedOut.
const QString kLoggedOut = QStringLiteral("登  录");
const QString kLoggedIn = QStringLiteral("注销");
const QString kAfterLogout = QStringLiteral("登陆");
// A label is courseName, termName and assistTeacherName run together without a separator: "数学" +
// "2026秋" + "张老师". The null teacher of c3 shows as "None", as in kLiCourses.
const QStringList kAliceCourses = {"数学2026秋张老师", "EnglishT1Ann"};
const QStringList kLiCourses = {"物理2026春None"};

// Each account covers one case: alice has two courses, 李四 has non-ASCII credentials and a numeric
// userId, carol may log in but has no course, and dave is refused with code -16 even though his
// password is right.
Json fixture() {
    return jsonOf(R"({
      "users": [
        {"userName": "alice", "userPwd": "s3cret-pw", "userId": "u-1", "displayName": "Alice", "courses": ["c1", "c2"]},
        {"userName": "李四", "userPwd": "密码 pw", "userId": 42, "displayName": "李四", "courses": ["c3"]},
        {"userName": "carol", "userPwd": "carol-pw", "userId": "u-3", "displayName": "Carol", "courses": []},
        {"userName": "dave", "userPwd": "dave-pw", "userId": "u-4", "displayName": "Dave", "courses": ["c1"], "loginCode": -16, "loginMsg": "请输入验证码"}
      ],
      "courses": [
        {"courseOpenId": "c1", "openClassId": "k1", "courseName": "数学", "termName": "2026秋", "assistTeacherName": "张老师", "modules": []},
        {"courseOpenId": "c2", "openClassId": "k2", "courseName": "English", "termName": "T1", "assistTeacherName": "Ann", "modules": []},
        {"courseOpenId": "c3", "openClassId": "k3", "courseName": "物理", "termName": "2026春", "assistTeacherName": null, "modules": []}
      ]
    })");
}

const QString kInitialStatus = QStringLiteral("登录后选择课程和项目，一键开始");
const QString kNoConnection = QStringLiteral("无法连接到平台，或连接中断");
const QString kNotThePlatform = QStringLiteral("收到的回复不是平台的回复");

// Keeps the order of the box, so comparing with a list also checks the order of the courses.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

QByteArray userInfo(const char* user) {
    return QByteArray("{\"user\": \"") + user + "\", \"pwd\": \"\"}";
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so a row starts with its own server, working directory and empty store entry. Within one test
// these three stay, and a second start() plays a restart of the program.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void login_data();
    void login();
    void failures_data();
    void failures();
    void enterLogsIn_data();
    void enterLogsIn();
    void logoutShowsInStatus();
    void rememberOnThenOff();
    void plainPasswordInFileIsBlanked();
    void wrongPasswordWhileLoggedIn();
    void logoutThenLoginShowsOnlyNewList();
    void startWithRememberedFile_data();
    void startWithRememberedFile();
    void loginWaitIsShown();
    void inputDuringLoginIsNoPress_data();
    void inputDuringLoginIsNoPress();
    void rememberedFilledOnScreen();

private:
    std::unique_ptr<App> start();
    void loginAs(App& app, const QString& name, const QString& pwd, bool remember);
    // Three states, so that a store that can't be read is not mistaken for one without the entry.
    enum class Entry { Kept, None, Unreadable };
    Entry entryStatus() {
        // A failed read gives Unreadable; a successful read gives Kept or None depending on
        // whether the optional holds a value. An entry with no bytes in it would still count as
        // Kept.
        const Result<std::optional<QByteArray>> read = store->read(RememberedLogin::entryKey);
        return !read ? Entry::Unreadable : read.value() ? Entry::Kept : Entry::None;
    }

    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<KeychainStore> store;
};

void TestMainWindow::initTestCase() {
    // Registers the resources by hand, which Qt requires when they are linked in from a static
    // library, where the linker may drop their initialiser.
    Q_INIT_RESOURCE(index);
}

// The server must be listening before a test asks for its endpoint, and the working directory must
// be changed before a window reads or writes its files there.
void TestMainWindow::init() {
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    cwd = std::make_unique<TempCwd>();
    store = std::make_unique<KeychainStore>(testService(), kTestStoreLimit);
    // Removing must also succeed when there is no entry, which is the usual case here, because the
    // cleanup() of the row before has already removed it.
    QVERIFY(store->remove(RememberedLogin::entryKey).ok());
}

// Qt Test also calls this when the test function failed half way, so the entry doesn't leak into
// the next row. The entry goes first, while the store object still exists; the rest is taken down
// in the reverse order of init().
void TestMainWindow::cleanup() {
    store->remove(RememberedLogin::entryKey);
    store.reset();
    cwd.reset();
    server.reset();
}

// The caller owns the window. As a local of the test function it is destroyed before cleanup()
// takes away the store and the server.
std::unique_ptr<App> TestMainWindow::start() {
    return std::make_unique<App>(endpointOf(*server), *store);
}

// Presses the button in whatever state the window is, so a second call with the same name and
// password logs out. The click returns once the press has been handled.
void TestMainWindow::loginAs(App& app, const QString& name, const QString& pwd, bool remember) {
    app.ui.lineEdit->setText(name);
    app.ui.lineEdit_2->setText(pwd);
    app.ui.checkBox_2->setChecked(remember);
    // Must exist before the click: a modal message box would otherwise keep mouseClick() from
    // returning.
    BoxAnswerer boxes;
    QTest::mouseClick(app.ui.pushButton, Qt::LeftButton);
}

void TestMainWindow::login_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("boxTitle");  // "" for no box
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QStringList>("courses");  // empty: refused
    QTest::addColumn<QString>("status");       // the status line afterwards

    const QString wrongPassword = QStringLiteral("登录失败：密码错误");
    const QString noSuchUser = QStringLiteral("登录失败：用户不存在");
    // The warning doesn't stop the press: the empty login still goes out, and the platform refuses
    // it.
    QTest::newRow("both empty: warning, then sent")
        << ""
        << ""
        << "tips"
        << "账号或密码还是得输入一下得哈！" << QStringList() << noSuchUser;
    // One filled field is enough to avoid the warning, here and in the next row.
    QTest::newRow("only the name") << "alice"
                                   << ""
                                   << ""
                                   << "" << QStringList() << wrongPassword;
    QTest::newRow("only the password") << ""
                                       << "s3cret-pw"
                                       << ""
                                       << "" << QStringList() << noSuchUser;
    // A single space is neither trimmed nor taken for empty, so no warning appears.
    QTest::newRow("blanks are typed text") << " "
                                           << " "
                                           << ""
                                           << "" << QStringList() << noSuchUser;
    // Differs from the right password in the case of its first letter alone.
    QTest::newRow("wrong password") << "alice"
                                    << "S3cret-pw"
                                    << ""
                                    << "" << QStringList() << wrongPassword;
    QTest::newRow("unknown user") << "bob"
                                  << "s3cret-pw"
                                  << ""
                                  << "" << QStringList() << noSuchUser;
    // The status line shows the program's own advice, not the fixture's loginMsg "请输入验证码".
    QTest::newRow("verify code wanted")
        << "dave"
        << "dave-pw"
        << ""
        << "" << QStringList()
        << "登录失败：平台要求输入验证码。请先在课程网站上登录一次，再回到这里登录";
    QTest::newRow("success") << "alice"
                             << "s3cret-pw"
                             << "warning"
                             << "登陆成功！" << kAliceCourses << "登录成功，共 2 门课程";
    QTest::newRow("success, non-ASCII") << "李四"
                                        << "密码 pw"
                                        << "warning"
                                        << "登陆成功！" << kLiCourses << "登录成功，共 1 门课程";
}

// One press from a fresh window, with "remember" left unchecked. A row's course list doubles as
// its verdict: an empty list means the login is refused.
void TestMainWindow::login() {
    QFETCH(QString, name);
    QFETCH(QString, pwd);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QFETCH(QStringList, courses);
    QFETCH(QString, status);

    auto app = start();
    QCOMPARE(app->ui.statusbar->currentMessage(), kInitialStatus);
    app->ui.lineEdit->setText(name);
    app->ui.lineEdit_2->setText(pwd);
    LogCapture log;
    BoxAnswerer boxes;
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);

    if (boxTitle.isEmpty()) {
        QCOMPARE(boxes.seen.size(), 0u);
    } else {
        QCOMPARE(boxes.seen.size(), 1u);
        QCOMPARE(boxes.seen[0].title, boxTitle);
        QCOMPARE(boxes.seen[0].text, boxText);
        QCOMPARE(boxes.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        // Both boxes offer a single Yes button. The icon tells them apart: the success box is
        // titled "warning" yet carries the Information icon.
        QCOMPARE(boxes.seen[0].icon,
                 courses.isEmpty() ? QMessageBox::Warning : QMessageBox::Information);
    }
    // The login is sent exactly as typed, whatever the fields hold.
    const auto sent = server->requests(kLogin);
    QCOMPARE(sent.size(), 1u);
    QCOMPARE(q(sent[0].field("userName")), name);
    QCOMPARE(q(sent[0].field("userPwd")), pwd);
    // The field is sent even though the window has nothing to put in it.
    QCOMPARE(q(sent[0].field("verifyCode")), QString());
    // Holds for refused logins too: the client keeps the name that was tried.
    QCOMPARE(app->client.username, name);

    const bool loggedIn = !courses.isEmpty();
    QCOMPARE(app->ui.pushButton->text(), loggedIn ? kLoggedIn : kLoggedOut);
    QCOMPARE(app->ui.groupBox_2->isEnabled(), loggedIn);
    QCOMPARE(items(app->ui.comboBox), courses);
    QCOMPARE(app->ui.comboBox->currentIndex(), loggedIn ? 0 : -1);
    // file.json appears with a successful login and must not be left behind by a refused one.
    QCOMPARE(QFile::exists("file.json"), loggedIn);
    // With "remember" unchecked, a successful login writes the file with a blank name instead of
    // leaving it out.
    if (loggedIn) QCOMPARE(readAll("userInfo.json"), userInfo(""));
    QCOMPARE(app->ui.statusbar->currentMessage(), status);
    // The password must not reach the log. Blank passwords are skipped because the check would
    // mean nothing: each line contains "", and a line with a space in it contains " ".
    for (const QString& line : log.lines())
        if (!pwd.trimmed().isEmpty()) QVERIFY2(!line.contains(pwd), qPrintable(line));
}

void TestMainWindow::failures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("path");  // "" for no fault
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("otherCa");  // the client trusts another CA than the server's

    // Starts the status when the login itself was accepted and the listing failed afterwards. The
    // window still counts as logged out then.
    const QString listing = QStringLiteral("登录成功，但获取课程列表失败：");
    QTest::newRow("login dropped") << "alice"
                                   << "s3cret-pw" << kLogin << sim::Fault::drop() << ""
                                   << "登录失败：" + kNoConnection << false;
    QTest::newRow("login not JSON") << "alice"
                                    << "s3cret-pw" << kLogin << sim::Fault::notJson() << ""
                                    << "登录失败：" + kNotThePlatform << false;
    // The stall outlasts the short limits that failures() sets for this row, so the client gives
    // up before a reply comes.
    QTest::newRow("login past the time limit")
        << "alice"
        << "s3cret-pw" << kLogin << sim::Fault::stallFor(kLongStall) << "登录失败："
        << "登录失败：平台在时限内没有回复" << false;
    // No fault is injected here: the server is healthy, and the login fails because the client was
    // given a different CA.
    QTest::newRow("certificate not trusted") << "alice"
                                             << "s3cret-pw"
                                             << "" << sim::Fault() << "登录失败："
                                             << "登录失败：平台的证书不受信任" << true;
    // Needs no fault either: carol's login is accepted, and her empty course list alone makes it
    // fail.
    QTest::newRow("no courses") << "carol"
                                << "carol-pw"
                                << "" << sim::Fault() << "未找到任何课程"
                                << listing + "未找到任何课程" << false;
    QTest::newRow("listing fails") << "alice"
                                   << "s3cret-pw" << kCourses << sim::Fault::html500()
                                   << "获取课程列表失败" << listing + kNotThePlatform << false;
    QTest::newRow("listing dropped") << "alice"
                                     << "s3cret-pw" << kCourses << sim::Fault::drop()
                                     << "获取课程列表失败" << listing + kNoConnection << false;
}

// Nothing ends the program: the window stays logged out, remembers nothing,
// and a later login works.
void TestMainWindow::failures() {
    QFETCH(QString, name);
    QFETCH(QString, pwd);
    QFETCH(QString, path);
    QFETCH(sim::Fault, fault);
    QFETCH(QString, logged);
    QFETCH(QString, status);
    QFETCH(bool, otherCa);

    // Every call fails: curl itself retries a request that a reused connection dropped.
    if (!path.isEmpty()) server->failOn(path.toStdString(), 0, fault);
    Endpoint endpoint = endpointOf(*server);
    // A newly generated CA did not sign the server's certificate, so verification fails.
    if (otherCa) endpoint.caPem = sim::Certificates::generate().caPem;
    auto app = std::make_unique<App>(endpoint, *store);
    QVERIFY(QTest::qWaitForWindowExposed(&app->ui));
    const bool stalls = fault.kind == sim::Fault::Kind::Stall;
    // Short limits are for the stalling row alone, to keep the test quick without putting the
    // other rows at risk on a slow machine.
    if (stalls) app->client.http().setTimeLimits(kStallLimits);
    LogCapture log;
    BoxAnswerer boxes;
    // "Remember" is on, so the missing file and entry below show that a failed login saves nothing
    // even when asked to.
    loginAs(*app, name, pwd, true);

    // No success box either, not even in the rows where the login was accepted and the listing
    // then failed.
    QCOMPARE(boxes.seen.size(), 0u);
    QCOMPARE(app->ui.pushButton->text(), kLoggedOut);
    QVERIFY(!app->ui.groupBox_2->isEnabled());
    QCOMPARE(app->ui.comboBox->count(), 0);
    QVERIFY(!QFile::exists("userInfo.json"));
    QCOMPARE(entryStatus(), Entry::None);
    if (!logged.isEmpty())
        QVERIFY2(log.lines().join('\n').contains(logged), qPrintable(log.lines().join('\n')));
    QCOMPARE(app->ui.statusbar->currentMessage(), status);

    // The others can't recover by a second try: carol still has no courses, and the client with
    // the other CA still distrusts the server.
    if (name == "alice" && !otherCa) {
        // The fault was set for each call, so it would hit the second try as well. The limits also
        // go back to kTestLimits before that try.
        server->clearFaults();
        if (stalls) app->client.http().setTimeLimits(kTestLimits);
        loginAs(*app, name, pwd, true);
        QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
        QCOMPARE(items(app->ui.comboBox), kAliceCourses);
        QCOMPARE(entryStatus(), Entry::Kept);
    }
}

void TestMainWindow::enterLogsIn_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("in the password field") << "lineEdit_2";
    QTest::newRow("in the account field") << "lineEdit";
}

void TestMainWindow::enterLogsIn() {
    QFETCH(QString, field);
    auto app = start();
    app->ui.lineEdit->setText("alice");
    app->ui.lineEdit_2->setText("s3cret-pw");
    BoxAnswerer boxes;
    // The data row names the field by its Qt object name. Exactly one recorded login shows that
    // Enter counts as one press, not as one from the field and another from the button.
    QTest::keyClick(app->ui.findChild<QLineEdit*>(field), Qt::Key_Return);
    QCOMPARE(server->requests(kLogin).size(), 1u);
    QCOMPARE(boxes.seen.size(), 1u);
    QCOMPARE(boxes.seen[0].text, QStringLiteral("登陆成功！"));
    QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    QCOMPARE(items(app->ui.comboBox), kAliceCourses);
}

void TestMainWindow::logoutShowsInStatus() {
    auto app = start();
    loginAs(*app, "alice", "s3cret-pw", false);
    QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    // The same credentials while logged in make this press a logout.
    loginAs(*app, "alice", "s3cret-pw", false);
    QCOMPARE(app->ui.pushButton->text(), kAfterLogout);
    QCOMPARE(app->ui.statusbar->currentMessage(), QStringLiteral("已注销"));
}

// Three windows in turn on the same directory and store. Each block destroys its window before the
// next starts, so what the next one shows can come from the file and the entry alone.
void TestMainWindow::rememberOnThenOff() {
    {
        auto app = start();
        QVERIFY(app->ui.lineEdit->text().isEmpty());
        loginAs(*app, "李四", "密码 pw", true);
        QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    }
    QCOMPARE(readAll("userInfo.json"), QByteArray(R"({"user": "\u674e\u56db", "pwd": ""})"));
    QCOMPARE(entryStatus(), Entry::Kept);
    {
        // Filled, but "记住密码" starts unchecked: this login forgets.
        auto app = start();
        QCOMPARE(app->ui.lineEdit->text(), QStringLiteral("李四"));
        QCOMPARE(app->ui.lineEdit_2->text(), QStringLiteral("密码 pw"));
        QVERIFY(!app->ui.checkBox_2->isChecked());
        BoxAnswerer boxes;
        QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);
        QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    }
    // The unchecked login blanks the name in the file and removes the entry, so the third window
    // starts empty.
    QCOMPARE(readAll("userInfo.json"), userInfo(""));
    QCOMPARE(entryStatus(), Entry::None);
    {
        auto app = start();
        QVERIFY(app->ui.lineEdit->text().isEmpty());
        QVERIFY(app->ui.lineEdit_2->text().isEmpty());
    }
}

// The file here carries the password itself and the store has no entry. The window still fills
// both fields from it, and the next remembered login leaves the name in the file and moves the
// password to the store.
void TestMainWindow::plainPasswordInFileIsBlanked() {
    writeAll("userInfo.json", R"({"user": "alice", "pwd": "s3cret-pw"})");
    auto app = start();
    QCOMPARE(app->ui.lineEdit->text(), QStringLiteral("alice"));
    QCOMPARE(app->ui.lineEdit_2->text(), QStringLiteral("s3cret-pw"));
    QVERIFY(!app->ui.checkBox_2->isChecked());

    // Filling the fields doesn't check the box, so without this line the login would forget the
    // account.
    app->ui.checkBox_2->setChecked(true);
    BoxAnswerer boxes;
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);
    QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    QCOMPARE(readAll("userInfo.json"), userInfo("alice"));
    QCOMPARE(entryStatus(), Entry::Kept);
}

void TestMainWindow::wrongPasswordWhileLoggedIn() {
    auto app = start();
    loginAs(*app, "alice", "s3cret-pw", false);
    QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    // Overwrites what the login saved with a known name. If the wrong password or the logout wrote
    // the file, the last comparison with "marker" would fail.
    writeAll("userInfo.json", userInfo("marker"));

    LogCapture log;
    BoxAnswerer boxes;
    app->ui.lineEdit_2->setText("wrong");
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 0u);
    // The whole log of the press: one line and no message box.
    QCOMPARE(log.lines(), QStringList{"密码错误！"});
    QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    QCOMPARE(items(app->ui.comboBox), kAliceCourses);
    // A mixed state: the button and the course list still show a login, but the group is disabled
    // until the next successful login.
    QVERIFY(!app->ui.groupBox_2->isEnabled());
    QCOMPARE(app->ui.lineEdit_2->text(), QStringLiteral("wrong"));

    // The right password now logs out: everything reset, nothing saved or shown.
    app->client.courseOpenId = "c1";
    app->client.openClassId = "k1";
    app->client.finishedCourseNum = 3;
    app->ui.lineEdit_2->setText("s3cret-pw");
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 0u);
    QCOMPARE(app->ui.pushButton->text(), kAfterLogout);
    QCOMPARE(app->ui.comboBox->count(), 0);
    QVERIFY(!app->ui.groupBox_2->isEnabled());
    QVERIFY(app->ui.lineEdit->text().isEmpty());
    QVERIFY(app->ui.lineEdit_2->text().isEmpty());
    QCOMPARE(app->client.username, QString());
    QCOMPARE(app->client.courseOpenId, QString());
    QCOMPARE(app->client.openClassId, QString());
    QCOMPARE(app->client.finishedCourseNum.load(), 0);
    QCOMPARE(readAll("userInfo.json"), userInfo("marker"));
    // The one listing belongs to the first login; neither the wrong password nor the logout
    // fetches the courses again.
    QCOMPARE(server->requests(kCourses).size(), 1u);
}

// Changes from an account with two courses to one with a single course. Leftovers of the first
// list would show up as extra items ahead of 李四's course.
void TestMainWindow::logoutThenLoginShowsOnlyNewList() {
    auto app = start();
    loginAs(*app, "alice", "s3cret-pw", false);
    QCOMPARE(items(app->ui.comboBox), kAliceCourses);
    loginAs(*app, "alice", "s3cret-pw", false);  // logout
    QCOMPARE(app->ui.pushButton->text(), kAfterLogout);

    loginAs(*app, "李四", "密码 pw", false);
    QCOMPARE(app->ui.pushButton->text(), kLoggedIn);
    QVERIFY(app->ui.groupBox_2->isEnabled());
    QCOMPARE(items(app->ui.comboBox), kLiCourses);
    QCOMPARE(app->ui.comboBox->currentText(), kLiCourses[0]);
    QCOMPARE(app->client.username, QStringLiteral("李四"));
}

// The file supplies the name, and the store entry supplies the password if it belongs to that same
// name. A file that can't be used leaves both fields empty, even when the entry is there.
void TestMainWindow::startWithRememberedFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withEntry");  // an entry for "alice"
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pwd");

    QTest::newRow("entry of the account") << userInfo("alice") << true << "alice"
                                          << "s3cret-pw";
    QTest::newRow("no entry") << userInfo("alice") << false << "alice"
                              << "";
    // The entry is alice's, so bob's name is filled without a password.
    QTest::newRow("entry of another account") << userInfo("bob") << true << "bob"
                                              << "";
    // A number is accepted as a name and shown as its digits; the list in the last row is not.
    QTest::newRow("number as text") << QByteArray(R"({"user": 2026, "pwd": ""})") << false << "2026"
                                    << "";
    QTest::newRow("not JSON") << QByteArray("user=alice") << true << ""
                              << "";
    QTest::newRow("not an object") << QByteArray("[]") << true << ""
                                   << "";
    // A missing key spoils the whole file: the name is not filled either, although it is readable.
    QTest::newRow("pwd missing") << QByteArray(R"({"user": "alice"})") << true << ""
                                 << "";
    QTest::newRow("user not text") << QByteArray(R"({"user": ["alice"], "pwd": ""})") << true << ""
                                   << "";
}

void TestMainWindow::startWithRememberedFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withEntry);
    QFETCH(QString, user);
    QFETCH(QString, pwd);

    // File and entry must be in place before start(), since the window reads them as it comes up.
    writeAll("userInfo.json", bytes);
    if (withEntry)
        QVERIFY(store->write(RememberedLogin::entryKey, R"({"user": "alice", "pwd": "s3cret-pw"})")
                    .ok());
    auto app = start();
    QCOMPARE(app->ui.lineEdit->text(), user);
    QCOMPARE(app->ui.lineEdit_2->text(), pwd);
    QVERIFY(!app->ui.checkBox_2->isChecked());
    QVERIFY(!app->ui.groupBox_2->isEnabled());
    QCOMPARE(app->ui.pushButton->text(), kLoggedOut);
}

// A platform that accepts and never answers: the wait is painted before the
// synchronous login is sent, and the login gives up at the limit of a request
// the user waits for (20 s; here 1 s), not at a request's own, longer one.
void TestMainWindow::loginWaitIsShown() {
    // Pins the program's own limit, because the rest of the test replaces it with a shorter one.
    QCOMPARE(TimeLimits{}.waited, std::chrono::milliseconds(20000));
    TimeLimits limits;  // the program's own, but for the user's wait
    limits.waited = 1s;
    // With both other limits above 10 s, a login that fails in under 10 s can only have been ended
    // by the 1 s limit.
    QVERIFY(limits.connect > 10 * limits.waited && limits.total > 10 * limits.waited);
    auto app = start();
    app->client.http().setTimeLimits(limits);
    server->failOn(kLogin, 1, sim::Fault::stallFor(kLongStall));
    // Filled in by the paint watcher below. The button and cursor defaults are the opposite of
    // what is expected, so a value that was never recorded fails its check.
    struct Painted {
        bool seen = false;
        size_t loginsSent = 0;
        bool buttonEnabled = true;
        int cursor = -1;
    } painted;
    const QString waiting = QStringLiteral("正在登录…");
    // What the status bar showed the first time it painted the wait.
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) onPaint();
            // False lets the status bar go on and paint; the watcher just looks.
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        // Paints of other texts are ignored, and so are repeated paints of the wait, which could
        // come after the request has left.
        if (painted.seen || app->status() != waiting) return;
        painted.seen = true;
        // Counted at the moment of painting: 0 here and 1 at the end show that the text was
        // painted before the login was sent.
        painted.loginsSent = server->requests(kLogin).size();
        painted.buttonEnabled = app->ui.pushButton->isEnabled();
        const QCursor* cursor = QApplication::overrideCursor();
        painted.cursor = cursor ? int(cursor->shape()) : -1;
    };
    app->ui.statusbar->installEventFilter(&watch);
    app->ui.lineEdit->setText("alice");
    app->ui.lineEdit_2->setText("s3cret-pw");
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);  // returns when the login has failed
    const qint64 ms = clock.elapsed();
    // The filter captures locals by reference, so it comes off as soon as the click has returned.
    app->ui.statusbar->removeEventFilter(&watch);

    QVERIFY2(painted.seen, "\"正在登录…\" was never painted");
    QCOMPARE(painted.loginsSent, size_t(0));
    QVERIFY(!painted.buttonEnabled);
    QCOMPARE(painted.cursor, int(Qt::WaitCursor));
    QCOMPARE(server->requests(kLogin).size(), size_t(1));
    // The request's own limits (connect 15 s, total 60 s) and the stall are far longer.
    QVERIFY2(ms >= 1000 && ms < 10000, qPrintable(QString("the login failed after %1 ms").arg(ms)));
    QCOMPARE(app->status(), QStringLiteral("登录失败：平台在时限内没有回复"));
    QVERIFY(app->ui.pushButton->isEnabled());
    // Both the button and the cursor must be restored on the failing path too, or the user could
    // not try again.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!app->ui.groupBox_2->isEnabled());
}

void TestMainWindow::inputDuringLoginIsNoPress_data() {
    QTest::addColumn<bool>("keys");  // Enter in the password field instead of clicks
    QTest::newRow("three clicks on the button") << false;
    QTest::newRow("Enter three times in the password field") << true;
}

// Presses made while the window waits for a slow login that is then refused
// reach the window only after it; they are not new presses: the platform
// gets one login. The next press is one again.
void TestMainWindow::inputDuringLoginIsNoPress() {
    QFETCH(bool, keys);
    auto app = start();
    // The 20 s limit outlasts the 2 s stall, so the login ends with the platform's refusal and not
    // with a timeout.
    app->client.http().setTimeLimits(TimeLimits{});  // the program's own: 20 s for a login
    server->failOn(kLogin, 1, sim::Fault::stallFor(std::chrono::seconds(2)));
    app->ui.lineEdit->setText("alice");
    app->ui.lineEdit_2->setText("wrong-pw");
    QWidget* const target = keys ? static_cast<QWidget*>(app->ui.lineEdit_2) : app->ui.pushButton;
    const QPointF centre = QRectF(app->ui.pushButton->rect()).center();

    // As a window system queues them: posted from another thread while the
    // UI thread is in the login. Made here, so that only Qt hands them over.
    std::vector<QEvent*> presses;
    // Three presses with their releases, six events in all, posted in this order.
    for (int i = 0; i < 3; ++i) {
        if (keys) {
            presses.push_back(new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            presses.push_back(new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
        } else {
            presses.push_back(new QMouseEvent(QEvent::MouseButtonPress, centre, Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier));
            // The buttons argument is the state after the event, so a release of the left button
            // carries NoButton.
            presses.push_back(new QMouseEvent(QEvent::MouseButtonRelease, centre, Qt::LeftButton,
                                              Qt::NoButton, Qt::NoModifier));
        }
    }
    // Posted by the platform's thread as it records the login, before its
    // reply can leave: the UI thread is in the login then, however late.
    std::atomic<bool> queued{false};
    server->setRecorder([&](const sim::RecordedRequest& request) {
        // The path is tested first so that another request can't use up the flag; exchange() then
        // lets just the first login post the events.
        if (request.path != kLogin || queued.exchange(true)) return;
        // postEvent() may be called from any thread, and it takes ownership of each event.
        for (QEvent* press : presses) QCoreApplication::postEvent(target, press);
    });
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);  // returns when the login has failed
    // The recorder refers to locals of this function and must not outlive them.
    server->setRecorder({});
    if (!queued) qDeleteAll(presses);  // never handed to Qt
    QVERIFY2(queued, "the presses were not made during the login");
    // Delivers whatever is still queued, so that a press wrongly kept for later would show up as a
    // second login in the count below.
    QCoreApplication::processEvents();

    QCOMPARE(server->requests(kLogin).size(), size_t(1));
    QCOMPARE(app->status(), QStringLiteral("登录失败：密码错误"));
    QVERIFY(app->ui.pushButton->isEnabled());
    QVERIFY(!QApplication::overrideCursor());

    // The fault was set for the first login alone, so this one is answered without the stall. It
    // shows that input is ignored just for the time of the wait.
    QTest::mouseClick(app->ui.pushButton, Qt::LeftButton);
    QCOMPARE(server->requests(kLogin).size(), size_t(2));
}

// The store is read after the window is built and first painted, yet the
// fields are filled by the time the window is on screen, before a user can
// type; a key typed then follows the remembered name.
void TestMainWindow::rememberedFilledOnScreen() {
    writeAll("userInfo.json", userInfo("alice"));
    QVERIFY(
        store->write(RememberedLogin::entryKey, R"({"user": "alice", "pwd": "s3cret-pw"})").ok());
    // Builds the parts by hand instead of through start(), so that the fields can be seen empty
    // before show(). The window comes last and is destroyed first, ahead of the client and worker
    // it was given.
    quorvel client(endpointOf(*server));
    doComment worker(client);
    MainUI ui(client, worker, *store);
    QVERIFY(ui.lineEdit->text().isEmpty());
    ui.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ui));
    QCOMPARE(ui.lineEdit->text(), QStringLiteral("alice"));
    QCOMPARE(ui.lineEdit_2->text(), QStringLiteral("s3cret-pw"));
    // A key sent to the window goes to the widget with the focus, which needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&ui));
    // Sent to the window and not to the field, as a real key would be. "alicex" shows that the
    // account field has the focus, with the cursor after the name and nothing selected that the
    // key would replace.
    QTest::keyClick(ui.windowHandle(), 'x');
    QCOMPARE(ui.lineEdit->text(), QStringLiteral("alicex"));
    // Shown again, it keeps what the user typed.
    ui.hide();
    // The remembered login is filled in on the first show alone; reading it again here would turn
    // "alicex" back into "alice".
    ui.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ui));
    QCOMPARE(ui.lineEdit->text(), QStringLiteral("alicex"));
}

// Supplies a main() with a QApplication, which the widgets need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
