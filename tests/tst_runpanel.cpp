// The run panel of the real window: kinds and texts posted, the buttons and the
// progress bar during a run, the worker thread, and closing with its save.
#include <QElapsedTimer>
#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "docomment.h"
#include "logcapture.h"
#include "mainui.h"
#include "rememberedlogin.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

const char* const kPosts = "/api/common/Directory/addCellActivity";
const QString kThree = QStringLiteral("三节课T师");
const QString kEmpty = QStringLiteral("空课T师");

Json fixture() {
    const Json three = plainCourse("c-3", "三节课", 3);
    const Json empty = plainCourse("c-0", "空课", 0);
    Json users = Json::array();
    for (const char* name : {"stu", "bob"})
        users.push_back({{"userName", name},
                         {"userPwd", "pw"},
                         {"userId", name},
                         {"displayName", name},
                         {"courses", {"c-3", "c-0"}}});
    return {{"users", users}, {"courses", {three, empty}}};
}

// Pauses return at once, except that pause number blockAt waits until
// released or stopped; safe to use from the worker thread.
class GatePacer : public Pacer {
public:
    explicit GatePacer(int blockingPause = 0) : blockAt(blockingPause) {}
    bool sleepSeconds(int) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
        if (count == blockAt) changed.wait(lock, [this] { return released || stopped; });
        return !stopped;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    void reset() override {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    int pauses() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int blockAt;
    int count = 0;
    bool released = false;
    bool stopped = false;
};

// Uniform draws, safe from any thread.
class LockedRandom : public RandomSource {
public:
    int uniform(int lo, int hi) override {
        std::lock_guard<std::mutex> lock(mutex);
        return inner.uniform(lo, hi);
    }

private:
    std::mutex mutex;
    SeededRandom inner;
};

struct App {
    App(const Endpoint& endpoint, CredentialStore& store, std::shared_ptr<GatePacer> gate)
        : client(endpoint), worker(client), ui(client, worker, store), pacer(std::move(gate)) {
        client.http().setTimeLimits({1000ms, 1500ms});
        client.setPacing(this->pacer, std::make_shared<LockedRandom>());
        ui.show();
    }
    ~App() {
        pacer->release();
        worker.wait();
    }
    void login(const QString& name) {
        ui.lineEdit->setText(name);
        ui.lineEdit_2->setText("pw");
        BoxAnswerer yes;
        ui.pushButton->click();
    }
    void start(const QString& course) {
        ui.comboBox->setCurrentText(course);
        ui.pushButton_2->click();
    }
    bool close(QMessageBox::StandardButton answer) {
        BoxAnswerer boxes(answer);
        return ui.close();
    }
    bool idle() const { return ui.pushButton->isEnabled() && ui.pushButton_2->isEnabled(); }

    quorvel client;
    doComment worker;
    MainUI ui;
    std::shared_ptr<GatePacer> pacer;
};

int storedCount(const char* user, const char* course, const char* type) {
    const Json map = Json::parse(readAll("file.json").toStdString());
    return map.at(user).at(course).at(type).get<int>();
}

}  // namespace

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
    void closeNoKeepsRunGoing();
    void closeYesStopsRunAndSaves();
    void closeSavesUnderTheRunsAccount();
    void failedSaveStillCloses();
    void runStartedRightAfterFinish();

private:
    std::unique_ptr<App> launch(int blockAt = 0) {
        auto app = std::make_unique<App>(endpointOf(*server), *store,
                                         std::make_shared<GatePacer>(blockAt));
        app->login("stu");
        return app;
    }
    std::vector<sim::RecordedRequest> posts() { return server->requests(kPosts); }

    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<CredentialStore> store;
};

void TestRunPanel::init() {
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    cwd = std::make_unique<TempCwd>();
    store = std::make_unique<CredentialStore>(testService());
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
    QTRY_COMPARE(app->pacer->pauses(), 5);
    QTRY_COMPARE(app->ui.progressBar->maximum(), 3);
    QTRY_COMPARE(app->ui.progressBar->value(), 1);
    // The window stays responsive and busy while the worker waits.
    QTest::qWait(50);
    QVERIFY(!app->idle());
    app->pacer->release();
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(app->ui.progressBar->value(), 3);
    QVERIFY(app->worker.wait(2000));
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

void TestRunPanel::closeNoKeepsRunGoing() {
    auto app = launch(2);
    app->start(kThree);
    QTRY_COMPARE(app->pacer->pauses(), 2);
    QVERIFY(!app->close(QMessageBox::No));
    QVERIFY(app->ui.isVisible());
    QVERIFY(app->worker.isRunning());
    app->pacer->release();
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(posts().size(), size_t(3));
}

void TestRunPanel::closeYesStopsRunAndSaves() {
    auto app = launch(4);  // waits before the second post
    app->start(kThree);
    QTRY_COMPARE(app->pacer->pauses(), 4);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(app->close(QMessageBox::Yes));
    QVERIFY2(clock.elapsed() < 2000, "the close cuts the pause short");
    QVERIFY(app->worker.isFinished());
    QVERIFY(!app->ui.isVisible());
    QCOMPARE(posts().size(), size_t(1));
    QCOMPARE(storedCount("stu", "c-3", "1"), 1);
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
    auto app = launch();
    bool restarted = false;
    connect(&app->worker, &doComment::finish, &app->ui, [&] {
        if (restarted) return;
        restarted = true;
        QVERIFY(app->worker.isRunning());
        app->ui.radioButton_3->setChecked(true);
        app->ui.pushButton_2->click();
    });
    // Then keep the worker thread alive a while after finish, as a slow thread
    // end would: the click above lands in that instant.
    connect(
        &app->worker, &doComment::finish, &app->worker, [] { std::this_thread::sleep_for(300ms); },
        Qt::DirectConnection);
    app->start(kThree);
    QTRY_VERIFY_WITH_TIMEOUT(restarted, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(posts().size(), size_t(6), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(q(posts().back().field("activityType")), QString("2"));
}

QTEST_MAIN(TestRunPanel)
#include "tst_runpanel.moc"
