// The run panel of the real window: kinds and texts posted, the buttons and the
// progress bar during a run, the worker thread, and closing with its save.
#include <fcntl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "docomment.h"
#include "logcapture.h"
#include "mainui.h"
#include "rememberedlogin.h"
#include "runsupport.h"
#include "statustext.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

const char* const kModules = "/api/study/process/getProcessList";
const QString kThree = QStringLiteral("三节课T师");
const QString kEmpty = QStringLiteral("空课T师");
const QString kTen = QStringLiteral("十节课T师");
const QString kNoModules = QStringLiteral("无模块T师");
const QString kStartAgain = QStringLiteral("再次点击“一键开始”将从这里继续");

Json fixture() {
    const Json three = plainCourse("c-3", "三节课", 3);
    const Json empty = plainCourse("c-0", "空课", 0);
    const Json ten = plainCourse("c-10", "十节课", 10);
    Json noModules = plainCourse("c-nm", "无模块", 1);
    noModules["modules"] = Json::array();
    Json users = Json::array();
    for (const char* name : {"stu", "bob"})
        users.push_back({{"userName", name},
                         {"userPwd", "pw"},
                         {"userId", name},
                         {"displayName", name},
                         {"courses", {"c-3", "c-0", "c-10", "c-nm"}}});
    return {{"users", users}, {"courses", {three, empty, ten, noModules}}};
}

int storedCount(const char* user, const char* course, const char* type) {
    const Json map = jsonOf(readAll("file.json").toStdString());
    return map.at(user).at(course).at(type).get<int>();
}

// Sets a stored count of stu's comments on a course in the file the login wrote.
void storeCount(const std::string& course, int count) {
    Json map = jsonOf(readAll("file.json").toStdString());
    map["stu"][course]["1"] = count;
    writeAll("file.json", QByteArray::fromStdString(map.dump()));
}

// The run panel's inputs and the login button, each with whether it is enabled.
QStringList enabledStates(const MainUI& ui) {
    QStringList out;
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             ui.comboBox, ui.groupBox, ui.radioButton, ui.checkBox, ui.textEdit, ui.pushButton_2,
             ui.pushButton})
        out << w->objectName() + (w->isEnabled() ? "=on" : "=off");
    return out;
}

// What a run's outcome row does besides a fault on a request.
enum class Prepare {
    Nothing,
    RecordsDangling,                // file.json a link to nothing before the run
    RecordsFolderBeforeSecondPost,  // file.json a folder while the run waits to post again
    SessionsGoneBeforeSecondPost,   // the platform forgets its sessions then
};

// Whether a thread of this process waits, as the kernel says: a thread that
// is only preempted shows R. Read without allocating, so as not to make the
// thread wait on an allocator's lock.
bool threadWaits(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) return false;
    stat[n] = '\0';
    // The state follows the command name's closing parenthesis.
    const char* end = std::strrchr(stat, ')');
    return end && end[1] == ' ' && end[2] == 'S';
}

}  // namespace

Q_DECLARE_METATYPE(Prepare)

class TestRunPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(index); }
    void init();
    void cleanup();

    void postsChosenKindAndText_data();
    void postsChosenKindAndText();
    void buttonsAndProgressDuringRun();
    void courseWithoutCells();
    void closeDuringRun_data();
    void closeDuringRun();
    void closeSavesUnderTheRunsAccount();
    void failedSaveStillCloses();
    void runStartedRightAfterFinish();
    void outcomes_data();
    void outcomes();
    void resumedRunShowsStoredCountAtOnce();
    void panelLockedDuringRun_data();
    void panelLockedDuringRun();
    void estimateFromPausesTaken_data();
    void estimateFromPausesTaken();

private:
    std::unique_ptr<RunApp> launch(int blockAt = 0) {
        auto app = std::make_unique<RunApp>(endpointOf(*server), *store,
                                            std::make_shared<GatePacer>(blockAt));
        app->login("stu");
        return app;
    }
    std::vector<sim::RecordedRequest> posts() { return server->requests(kPosts); }

    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<KeychainStore> store;
};

void TestRunPanel::init() {
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    cwd = std::make_unique<TempCwd>();
    store = std::make_unique<KeychainStore>(testService(), kTestStoreLimit);
}

void TestRunPanel::cleanup() {
    store.reset();
    cwd.reset();
    server.reset();
}

void TestRunPanel::postsChosenKindAndText_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("customBox");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");

    QTest::newRow("评论, phrase pool") << "radioButton" << false << "" << 1;
    QTest::newRow("纠错, phrase pool") << "radioButton_2" << false << "" << 4;
    QTest::newRow("问答, own text") << "radioButton_3" << true << "我的 问题 +&" << 2;
    QTest::newRow("笔记, box on but empty: pool") << "radioButton_4" << true << "" << 3;
    QTest::newRow("评论, own text") << "radioButton" << true << "讲得好" << 1;
}

void TestRunPanel::postsChosenKindAndText() {
    QFETCH(QString, radio);
    QFETCH(bool, customBox);
    QFETCH(QString, text);
    QFETCH(int, type);

    auto app = launch();
    QVERIFY(!app->ui.textEdit->isEnabled());
    app->ui.findChild<QRadioButton*>(radio)->setChecked(true);
    if (customBox) {
        app->ui.checkBox->click();
        QVERIFY(app->ui.textEdit->isEnabled());
        app->ui.textEdit->setPlainText(text);
    } else {
        // Ticking the box and unticking it again clears the text it held.
        app->ui.checkBox->click();
        app->ui.textEdit->setPlainText("forgotten");
        app->ui.checkBox->click();
        QVERIFY(!app->ui.textEdit->isEnabled());
        QCOMPARE(app->ui.textEdit->toPlainText(), QString());
    }
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);

    const auto sent = posts();
    QCOMPARE(sent.size(), size_t(3));
    for (const auto& p : sent) {
        QCOMPARE(q(p.field("activityType")), QString::number(type));
        if (text.isEmpty())
            QVERIFY(!p.field("content").empty());
        else
            QCOMPARE(q(p.field("content")), text);
        if (type == 1)
            QVERIFY(p.field("star") == "4" || p.field("star") == "5");
        else
            QCOMPARE(q(p.field("star")), QString("0"));
    }
    QCOMPARE(app->ui.progressBar->maximum(), 3);
    QCOMPARE(app->ui.progressBar->value(), 3);
}

void TestRunPanel::buttonsAndProgressDuringRun() {
    auto app = launch(5);  // holds the run after the second cell's request
    QCOMPARE(app->ui.progressBar->maximum(), 100);
    QCOMPARE(app->ui.progressBar->value(), 100);
    app->start(kThree);
    QVERIFY(!app->ui.pushButton->isEnabled());
    QVERIFY(!app->ui.pushButton_2->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), 5, 30000);
    QTRY_COMPARE(app->ui.progressBar->maximum(), 3);
    QTRY_COMPARE(app->ui.progressBar->value(), 1);
    // The window stays responsive and busy while the worker waits.
    QTest::qWait(50);
    QVERIFY(!app->idle());
    app->pacer->release();
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(app->ui.progressBar->value(), 3);
    QVERIFY(app->worker.wait(10000));
}

void TestRunPanel::courseWithoutCells() {
    auto app = launch();
    const QByteArray before = readAll("file.json");
    app->start(kEmpty);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(app->ui.progressBar->maximum(), 0);
    QVERIFY(posts().empty());
    // A close with a count of 0 writes nothing.
    QVERIFY(app->close(QMessageBox::Yes));
    QCOMPARE(readAll("file.json"), before);
}

void TestRunPanel::closeDuringRun_data() {
    QTest::addColumn<bool>("yes");     // the answer to the close box
    QTest::addColumn<int>("holdAt");   // the pause the run waits in; 0 for none
    QTest::addColumn<int>("stallAt");  // the post whose reply never comes; 0 for none
    QTest::addColumn<int>("posted");   // posts the platform received
    QTest::addColumn<int>("saved");    // the count in file.json afterwards
    QTest::addColumn<QString>("status");

    const QString stopped = "已停止：窗口已关闭。已保存进度 1/3，" + kStartAgain;
    QTest::newRow("No: the run goes on")
        << false << 2 << 0 << 3 << 3 << QStringLiteral("完成：共 3 个课件，全部已发布");
    QTest::newRow("Yes in the pause before the second post") << true << 4 << 0 << 1 << 1 << stopped;
    QTest::newRow("Yes while the second post hangs") << true << 0 << 2 << 2 << 1 << stopped;
}

// Yes stops the run, saves its count and closes; No leaves it running. The stop
// also ends a request that would otherwise wait for its full time limit.
void TestRunPanel::closeDuringRun() {
    QFETCH(bool, yes);
    QFETCH(int, holdAt);
    QFETCH(int, stallAt);
    QFETCH(int, posted);
    QFETCH(int, saved);
    QFETCH(QString, status);

    auto app = launch(holdAt);
    if (stallAt > 0) {
        app->client.http().setTimeLimits({15000ms, 60000ms});
        server->failOn(kPosts, stallAt, sim::Fault::stallFor(60000ms));
    }
    app->start(kThree);
    if (holdAt > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), holdAt, 30000);
    } else {
        // Received: the client waits for the reply that does not come.
        QTRY_COMPARE_WITH_TIMEOUT(posts().size(), size_t(stallAt), 10000);
    }
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(app->close(yes ? QMessageBox::Yes : QMessageBox::No), yes);
    if (yes) {
        // The held pause never ends by itself and the stalled reply would take 60 s:
        // a finished worker shows that the stop cut them short.
        const qint64 ms = clock.elapsed();
        qInfo("closed %lld ms after Yes", ms);
        QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
        QVERIFY(app->worker.isFinished());
        QVERIFY(!app->ui.isVisible());
    } else {
        QVERIFY(app->ui.isVisible());
        QVERIFY(app->worker.isRunning());
        app->pacer->release();
        QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    }
    QCOMPARE(posts().size(), size_t(posted));
    // Counted are the posts whose reply came: not the one that hung.
    QCOMPARE(storedCount("stu", "c-3", "1"), saved);
    QTRY_COMPARE(app->status(), status);
}

void TestRunPanel::closeSavesUnderTheRunsAccount() {
    // bob has a zero count on the same course: a save under his name would show.
    writeAll("file.json", R"({"bob": {"c-3": {"1": 0, "2": 0, "3": 0, "4": 0}}})");
    auto app = launch();
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(storedCount("stu", "c-3", "1"), 3);
    // A failed login under bob's name leaves "bob" in the client.
    app->ui.lineEdit->setText("bob");
    app->ui.lineEdit_2->setText("wrong");
    app->ui.pushButton->click();
    QCOMPARE(app->client.username, QString("bob"));
    writeAll(
        "file.json",
        readAll("file.json").replace(R"("stu": {"c-3": {"1": 3)", R"("stu": {"c-3": {"1": 0)"));
    QVERIFY(app->close(QMessageBox::Yes));
    QCOMPARE(storedCount("stu", "c-3", "1"), 3);
    QCOMPARE(storedCount("bob", "c-3", "1"), 0);
}

void TestRunPanel::failedSaveStillCloses() {
    auto app = launch();
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QVERIFY(QFile::remove("file.json"));
    LogCapture capture;
    QVERIFY(app->close(QMessageBox::Yes));
    QVERIFY(!app->ui.isVisible());
    QVERIFY(capture.lines().filter("保存进度失败").size() == 1);
}

void TestRunPanel::runStartedRightAfterFinish() {
    // Made before the program, which they outlive: its worker thread reads them.
    QSemaphore clickBegun;
    std::atomic<bool> firstEnd{true};
    std::atomic<bool> heldUntilClick{false};
    auto app = launch();
    bool restarted = false;
    connect(&app->worker, &doComment::finish, &app->ui, [&] {
        if (restarted) return;
        restarted = true;
        QVERIFY(app->worker.isRunning());
        app->ui.radioButton_3->setChecked(true);
        app->ui.pushButton_2->click();
    });
    // Shown by the start just before it waits for the last run's thread.
    connect(app->ui.statusbar, &QStatusBar::messageChanged, this, [&](const QString& text) {
        if (restarted && text == StatusText::reading()) clickBegun.release();
    });
    // The first run's thread stays in its body after finish, as a slow thread
    // end would, until the click above is in the start and the UI thread
    // waits: the start meets a thread still alive. 30 s bounds each wait.
    const pid_t uiThread = gettid();
    connect(
        &app->worker, &doComment::finish, &app->worker,
        [&] {
            if (!firstEnd.exchange(false)) return;
            heldUntilClick = clickBegun.tryAcquire(1, 30000);
            QDeadlineTimer deadline(30000);
            while (heldUntilClick && !threadWaits(uiThread) && !deadline.hasExpired())
                std::this_thread::sleep_for(1ms);
        },
        Qt::DirectConnection);
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(restarted, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(posts().size(), size_t(6), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(q(posts().back().field("activityType")), QString("2"));
    QVERIFY(heldUntilClick);
}

void TestRunPanel::outcomes_data() {
    QTest::addColumn<QString>("course");
    QTest::addColumn<int>("stored");    // stu's count before the run; -1: as the login left it
    QTest::addColumn<QString>("path");  // fails with fault; "" for none
    QTest::addColumn<int>("nth");
    QTest::addColumn<sim::Fault>("fault");
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("posted");  // posts the platform received
    QTest::addColumn<int>("barMax");
    QTest::addColumn<int>("barValue");
    QTest::addColumn<int>("saved");  // the count in file.json afterwards; -1: not a file to read

    const sim::Fault none;
    const Prepare plain = Prepare::Nothing;
    const QString walkFailed =
        QStringLiteral("已停止：读取课程失败（%1）。进度未变，可再次点击“一键开始”重试");
    QTest::newRow("all posted") << kThree << -1 << "" << 0 << none << plain
                                << "完成：共 3 个课件，全部已发布" << 3 << 3 << 3 << 3;
    QTest::newRow("some done before")
        << kThree << 1 << "" << 0 << none << plain
        << "完成：共 3 个课件，其中 1 个此前已完成，已跳过" << 2 << 3 << 3 << 3;
    QTest::newRow("nothing left to post")
        << kThree << 3 << "" << 0 << none << plain
        << "完成：没有需要发布的课件（共 3 个，此前均已完成）" << 0 << 3 << 3 << 3;
    QTest::newRow("no cells") << kEmpty << -1 << "" << 0 << none << plain
                              << "完成：没有需要发布的课件（共 0 个，此前均已完成）" << 0 << 0 << 0
                              << 0;
    QTest::newRow("walk: reply not the platform's")
        << kThree << -1 << kModules << 0 << sim::Fault::html500() << plain
        << walkFailed.arg("收到的回复不是平台的回复") << 0 << 100 << 0 << 0;
    QTest::newRow("walk: connection dropped")
        << kThree << 2 << kModules << 0 << sim::Fault::drop() << plain
        << walkFailed.arg("无法连接到平台，或连接中断") << 0 << 100 << 0 << 2;
    QTest::newRow("walk: no modules")
        << kNoModules << -1 << "" << 0 << none << plain << walkFailed.arg("没有获取到任何模块信息")
        << 0 << 100 << 0 << 0;
    QTest::newRow("post: reply not readable")
        << kThree << -1 << kPosts << 2 << sim::Fault::html500() << plain
        << "已停止：发布失败（收到的回复不是平台的回复）。已保存进度 1/3，" + kStartAgain << 2 << 3
        << 1 << 1;
    QTest::newRow("post: refused by the platform")
        << kThree << -1 << kPosts << 2
        << sim::Fault::reply(200, R"({"code": -3, "msg": "今日评论已达上限"})") << plain
        << "已停止：平台拒绝了发布（今日评论已达上限）。已保存进度 1/3，" + kStartAgain << 2 << 3
        << 1 << 1;
    // As after a restart of the platform: the refused post is not counted.
    QTest::newRow("post: session gone")
        << kThree << -1 << "" << 0 << none << Prepare::SessionsGoneBeforeSecondPost
        << "已停止：平台拒绝了发布（请先登录）。已保存进度 1/3，" + kStartAgain << 2 << 3 << 1 << 1;
    // The run stops after the post it cannot record and says which cell that is.
    QTest::newRow("save fails")
        << kThree << -1 << "" << 0 << none << Prepare::RecordsFolderBeforeSecondPost
        << QStringLiteral(
               "已停止：进度无法保存（cannot read file.json: Is a directory）。"
               "file.json 记到 1/3；第 2 个已发布但未记入，下次会再次发布")
        << 2 << 3 << 2 << -1;
    QTest::newRow("records unreadable")
        << kThree << -1 << "" << 0 << none << Prepare::RecordsDangling
        << QStringLiteral(
               "已停止：file.json 无法读取（cannot read file.json: dangling "
               "link），未发布任何课件")
        << 0 << 3 << 0 << -1;
}

// What the status line and the bar say at the end of a run, for each way it ends.
void TestRunPanel::outcomes() {
    QFETCH(QString, course);
    QFETCH(int, stored);
    QFETCH(QString, path);
    QFETCH(int, nth);
    QFETCH(sim::Fault, fault);
    QFETCH(Prepare, prepare);
    QFETCH(QString, status);
    QFETCH(int, posted);
    QFETCH(int, barMax);
    QFETCH(int, barValue);
    QFETCH(int, saved);

    const bool beforeSecondPost = prepare == Prepare::SessionsGoneBeforeSecondPost ||
                                  prepare == Prepare::RecordsFolderBeforeSecondPost;
    auto app = launch(beforeSecondPost ? 4 : 0);  // pause 4 comes before the second post
    const std::string id = course == kThree ? "c-3" : course == kEmpty ? "c-0" : "c-nm";
    if (stored >= 0) storeCount(id, stored);
    if (!path.isEmpty()) server->failOn(path.toStdString(), nth, fault);
    if (prepare == Prepare::RecordsDangling) {
        QVERIFY(QFile::remove("file.json"));
        QVERIFY(QFile::link("gone/file.json", "file.json"));
    }
    app->start(course);
    if (beforeSecondPost) {
        QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), 4, 30000);
        if (prepare == Prepare::SessionsGoneBeforeSecondPost) {
            server->forgetSessions();
        } else {
            QVERIFY(QFile::remove("file.json"));
            QVERIFY(QDir().mkdir("file.json"));
        }
        app->pacer->release();
    }
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(app->status(), status);
    QCOMPARE(posts().size(), size_t(posted));
    QCOMPARE(app->ui.progressBar->maximum(), barMax);
    QCOMPARE(app->ui.progressBar->value(), barValue);
    if (saved >= 0) QCOMPARE(storedCount("stu", id.c_str(), "1"), saved);
}

void TestRunPanel::resumedRunShowsStoredCountAtOnce() {
    auto app = launch(1);  // holds the run before its first post
    storeCount("c-10", 9);
    app->start(kTen);
    QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), 1, 30000);
    QTRY_COMPARE(app->ui.progressBar->maximum(), 10);
    QTRY_COMPARE(app->ui.progressBar->value(), 9);
    QCOMPARE(app->status(), QStringLiteral("共 10 个课件，其中 9 个此前已完成，从第 10 个继续…"));
    QVERIFY(posts().empty());
    app->pacer->release();
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(app->ui.progressBar->value(), 10);
    QCOMPARE(posts().size(), size_t(1));
}

void TestRunPanel::panelLockedDuringRun_data() {
    QTest::addColumn<bool>("customText");
    QTest::newRow("own text") << true;
    QTest::newRow("phrase pools") << false;
}

// While the walk is under way nothing of what the run uses can change, and
// the bar shows nothing done.
void TestRunPanel::panelLockedDuringRun() {
    QFETCH(bool, customText);
    auto app = launch();
    app->ui.radioButton_3->setChecked(true);
    if (customText) {
        app->ui.checkBox->click();
        app->ui.textEdit->setPlainText("我的问题");
    }
    const QStringList idle = enabledStates(app->ui);
    server->failOn(kModules, 1, sim::Fault::stallFor(800ms));
    app->start(kThree);
    QCOMPARE(enabledStates(app->ui),
             QStringList({"comboBox=off", "groupBox=off", "radioButton=off", "checkBox=off",
                          "textEdit=off", "pushButton_2=off", "pushButton=off"}));
    QVERIFY(app->ui.progressBar->isEnabled());
    QCOMPARE(app->ui.progressBar->maximum(), 0);  // busy, not the last run's 100%
    QCOMPARE(app->status(), QStringLiteral("正在读取课程…"));
    // Shows what the run uses.
    QCOMPARE(app->ui.comboBox->currentText(), kThree);
    QVERIFY(app->ui.radioButton_3->isChecked());
    QCOMPARE(app->ui.textEdit->toPlainText(), customText ? "我的问题" : "");

    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(enabledStates(app->ui), idle);
    QCOMPARE(app->ui.textEdit->isEnabled(), customText);
}

void TestRunPanel::estimateFromPausesTaken_data() {
    QTest::addColumn<int>("cell");  // held in the pause after this cell's post
    QTest::newRow("after the first cell") << 1;
    QTest::newRow("after the third cell") << 3;
}

// The time left is the pauses taken so far per posted cell, for every cell left.
void TestRunPanel::estimateFromPausesTaken() {
    QFETCH(int, cell);
    auto app = launch(3 * cell);  // before, inside and after each post: three pauses a cell
    app->start(kTen);
    QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), 3 * cell, 30000);
    QTRY_COMPARE(app->ui.progressBar->value(), cell);
    const QString shown = QStringLiteral("已发布 %1 / 10 个课件").arg(cell);
    if (cell == 1) {
        // One post has no whole cycle of pauses behind it yet.
        QTRY_COMPARE(app->status(), shown);
        return;
    }
    // From the first post to this one: pauses 3 to 3 * cell - 1, each cycle
    // the pause after a post, then the one before and the one inside the next.
    const int seconds = app->pacer->secondsAsked(3 * cell - 1) - app->pacer->secondsAsked(2);
    const int left = seconds * (10 - cell) / (cell - 1);
    QVERIFY(left >= StatusText::kShortestEstimate && left < 60);
    QTRY_COMPARE(app->status(), shown + QStringLiteral("，预计还需约 %1 秒").arg(left));
}

QTEST_MAIN(TestRunPanel)
#include "tst_runpanel.moc"
