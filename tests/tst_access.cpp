// The window for a screen reader and a keyboard, in the real window: the name
// of every input as QAccessible gives it to AT-SPI, the labels' fields, Tab in
// the page's order, the focus kept while a button is disabled, the main
// actions' keys and Ctrl+Q.
#include <QAccessible>
#include <QtTest>

#include "memorystore.h"
#include "runsupport.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

const QString kThree = QStringLiteral("三节课T师");

Json fixture() {
    return {{"users",
             {{{"userName", "stu"},
               {"userPwd", "pw"},
               {"userId", "stu"},
               {"displayName", "stu"},
               {"courses", {"c-3"}}}}},
            {"courses", {plainCourse("c-3", "三节课", 3)}}};
}

QAccessibleInterface* accessible(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}

QString accessibleName(QObject* o) {
    QAccessibleInterface* i = accessible(o);
    return i ? i->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

// The inputs of the form, in the page's order, with their names.
const std::vector<std::pair<const char*, QString>>& inputs() {
    static const std::vector<std::pair<const char*, QString>> rows = {
        {"lineEdit", "账号"},           {"lineEdit_2", "密码"},    {"checkBox_2", "记住密码"},
        {"pushButton", "登  录"},       {"comboBox", kThree},      {"radioButton", "评论"},
        {"radioButton_2", "纠错"},      {"radioButton_4", "笔记"}, {"radioButton_3", "问答"},
        {"checkBox", "自定义评论内容"}, {"textEdit", "评论内容"},  {"pushButton_2", "一键开始"},
        {"progressBar", "进度"},
    };
    return rows;
}

// The window's own focus widget, whether or not the window is active.
QString focusName(const QWidget& window) {
    QWidget* w = window.focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

// A message box leaves no window active offscreen, where no window manager
// gives the activation back as a desktop's does.
void activate(QWidget& window) {
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
}

// A key as the window system delivers it: shortcuts first, then the focus widget.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

}  // namespace

class TestAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(index); }
    void init();
    void cleanup();

    void everyInputNamed_data();
    void everyInputNamed();
    void namesDistinct();
    void loginButtonNamedByItsText();
    void labelsAreBuddies();
    void tabFollowsPage_data();
    void tabFollowsPage();
    void arrowsMoveAmongKinds();
    void helpTextOutOfTabChain();
    void focusKeptWhileLoggingIn();
    void focusKeptDuringRun_data();
    void focusKeptDuringRun();
    void keys_data();
    void keys();
    void ctrlQAsksAsCloseDoes_data();
    void ctrlQAsksAsCloseDoes();

private:
    std::unique_ptr<RunApp> launch(int blockAt = 0) {
        auto app = std::make_unique<RunApp>(endpointOf(*server), store,
                                            std::make_shared<GatePacer>(blockAt));
        activate(app->ui);
        return app;
    }
    void login(RunApp& app) {
        app.login("stu");
        QVERIFY(app.ui.groupBox_2->isEnabled());
        activate(app.ui);
    }

    std::unique_ptr<sim::SimServer> server;
    std::unique_ptr<TempCwd> cwd;
    MemoryStore store;
};

void TestAccess::init() {
    server = std::make_unique<sim::SimServer>(fixture());
    QVERIFY(server->start());
    cwd = std::make_unique<TempCwd>();
}

void TestAccess::cleanup() {
    cwd.reset();
    server.reset();
}

void TestAccess::everyInputNamed_data() {
    QTest::addColumn<QString>("name");
    for (const auto& [widget, name] : inputs()) QTest::newRow(widget) << name;
}

// Read as a screen reader reads it, logged out (the run panel disabled) and in.
void TestAccess::everyInputNamed() {
    QFETCH(QString, name);
    auto app = launch();
    auto* w = app->ui.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    // Qt 5 on Linux names a combo box by its current item and leaves what it
    // is to its label: its own name shows while it is empty.
    QCOMPARE(accessibleName(w), w == app->ui.comboBox ? QStringLiteral("课程") : name);
    login(*app);
    if (w != app->ui.pushButton) QCOMPARE(accessibleName(w), name);
}

void TestAccess::namesDistinct() {
    auto app = launch();
    login(*app);
    QStringList names;
    for (const auto& row : inputs())
        names << accessibleName(app->ui.findChild<QWidget*>(QString::fromLatin1(row.first)));
    QVERIFY(!names.contains(QString()));
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Nothing is named after the run panel's title any more.
    QVERIFY(!names.contains(app->ui.groupBox_2->title()));
}

void TestAccess::loginButtonNamedByItsText() {
    auto app = launch();
    QCOMPARE(accessibleName(app->ui.pushButton), QStringLiteral("登  录"));
    login(*app);
    QCOMPARE(app->ui.pushButton->text(), QStringLiteral("注销"));
    QCOMPARE(accessibleName(app->ui.pushButton), QStringLiteral("注销"));
    app->ui.lineEdit->setText("stu");
    app->ui.lineEdit_2->setText("pw");
    app->ui.pushButton->click();
    QCOMPARE(app->ui.pushButton->text(), QStringLiteral("登陆"));
    QCOMPARE(accessibleName(app->ui.pushButton), QStringLiteral("登陆"));
}

// The labels are their fields', for a screen reader's "labelled by".
void TestAccess::labelsAreBuddies() {
    auto app = launch();
    for (const auto& [label, field] :
         {std::pair<QLabel*, QWidget*>{app->ui.label, app->ui.lineEdit},
          std::pair<QLabel*, QWidget*>{app->ui.label_2, app->ui.lineEdit_2},
          std::pair<QLabel*, QWidget*>{app->ui.label_3, app->ui.comboBox}}) {
        QCOMPARE(label->buddy(), field);
        const auto relations = accessible(field)->relations(QAccessible::Label);
        // The course box's group labels it too.
        QVERIFY(!relations.isEmpty());
        QCOMPARE(relations.first().first->object(), label);
    }
}

void TestAccess::tabFollowsPage_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("kind");  // the radio button checked before Tab
    QTest::addColumn<bool>("customText");
    QTest::addColumn<QStringList>("order");
    const QStringList login = {"lineEdit", "lineEdit_2", "checkBox_2", "pushButton"};
    QTest::newRow("logged out: the login panel alone") << false << "radioButton" << false << login;
    QTest::newRow("logged in, 评论 checked")
        << true << "radioButton" << false
        << login + QStringList{"comboBox", "radioButton", "checkBox", "pushButton_2"};
    QTest::newRow("logged in, 笔记 checked, own text")
        << true << "radioButton_4" << true
        << login + QStringList{"comboBox", "radioButton_4", "checkBox", "textEdit", "pushButton_2"};
    QTest::newRow("logged in, 问答 checked")
        << true << "radioButton_3" << false
        << login + QStringList{"comboBox", "radioButton_3", "checkBox", "pushButton_2"};
}

// Tab and Shift+Tab as a user presses them, from the account field round to it.
void TestAccess::tabFollowsPage() {
    QFETCH(bool, loggedIn);
    QFETCH(QString, kind);
    QFETCH(bool, customText);
    QFETCH(QStringList, order);
    auto app = launch();
    if (loggedIn) login(*app);
    app->ui.findChild<QRadioButton*>(kind)->setChecked(true);
    if (customText) app->ui.checkBox->click();
    app->ui.lineEdit->setFocus(Qt::OtherFocusReason);
    QCOMPARE(focusName(app->ui), QStringLiteral("lineEdit"));

    QStringList forward{focusName(app->ui)};
    for (int i = 1; i <= order.size(); ++i) {
        press(app->ui, Qt::Key_Tab);
        forward << focusName(app->ui);
    }
    QCOMPARE(forward, order + QStringList{order.first()});

    QStringList backward{focusName(app->ui)};
    for (int i = 1; i <= order.size(); ++i) {
        press(app->ui, Qt::Key_Tab, Qt::ShiftModifier);
        backward.prepend(focusName(app->ui));
    }
    QCOMPARE(backward, order + QStringList{order.first()});
}

// Within the kinds the arrow keys move and check, left to right on the page;
// Tab then leaves from the one checked, and comes back to it.
void TestAccess::arrowsMoveAmongKinds() {
    auto app = launch();
    login(*app);
    app->ui.comboBox->setFocus(Qt::OtherFocusReason);
    press(app->ui, Qt::Key_Tab);
    QCOMPARE(focusName(app->ui), QStringLiteral("radioButton"));
    QStringList moved;
    for (int i = 0; i < 3; ++i) {
        press(app->ui, Qt::Key_Right);
        moved << focusName(app->ui);
        QVERIFY(qobject_cast<QRadioButton*>(app->ui.focusWidget())->isChecked());
    }
    QCOMPARE(moved, (QStringList{"radioButton_2", "radioButton_4", "radioButton_3"}));
    press(app->ui, Qt::Key_Tab);
    QCOMPARE(focusName(app->ui), QStringLiteral("checkBox"));
    press(app->ui, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusName(app->ui), QStringLiteral("radioButton_3"));
}

// Clicked, it takes the focus to select and copy; Tab never stops there, and
// goes on from it to the run panel.
void TestAccess::helpTextOutOfTabChain() {
    auto app = launch();
    login(*app);
    QCOMPARE(app->ui.textEdit_2->focusPolicy() & Qt::TabFocus, 0);
    QTest::mouseClick(app->ui.textEdit_2->viewport(), Qt::LeftButton);
    QCOMPARE(focusName(app->ui), QStringLiteral("textEdit_2"));
    press(app->ui, Qt::Key_Tab);
    QCOMPARE(focusName(app->ui), QStringLiteral("comboBox"));
    press(app->ui, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusName(app->ui), QStringLiteral("pushButton"));
}

// The login button is disabled while the login waits; the focus stays on it,
// and the account's text is not selected for the next key to replace.
void TestAccess::focusKeptWhileLoggingIn() {
    auto app = launch();
    app->ui.lineEdit->setText("stu");
    app->ui.lineEdit_2->setText("pw");
    app->ui.pushButton->setFocus(Qt::TabFocusReason);
    BoxAnswerer yes;
    press(app->ui, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(app->ui.pushButton->text(), QStringLiteral("注销"), 30000);
    QTRY_COMPARE(yes.seen.size(), size_t(1));
    QTRY_COMPARE(focusName(app->ui), QStringLiteral("pushButton"));
    QVERIFY(!app->ui.lineEdit->hasSelectedText());
}

void TestAccess::focusKeptDuringRun_data() {
    QTest::addColumn<QString>("focused");  // when the run starts
    QTest::addColumn<bool>("tab");         // pressed during the run
    QTest::addColumn<QString>("after");    // the focus when the run has ended
    QTest::newRow("start button") << "pushButton_2" << false << "pushButton_2";
    QTest::newRow("own text") << "textEdit" << false << "textEdit";
    QTest::newRow("kind") << "radioButton" << false << "radioButton";
    // The account field is the one input left.
    QTest::newRow("start button, then Tab") << "pushButton_2" << true << "lineEdit";
}

// Through a run the disabled inputs keep the focus, Tab goes on from there to
// what is enabled, and the focus is where it was when the run ends.
void TestAccess::focusKeptDuringRun() {
    QFETCH(QString, focused);
    QFETCH(bool, tab);
    QFETCH(QString, after);
    auto app = launch(1);  // the pause before the first post holds the run
    login(*app);
    app->ui.checkBox->click();
    app->ui.findChild<QWidget*>(focused)->setFocus(Qt::TabFocusReason);
    press(app->ui, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(app->pacer->pauses(), 1, 30000);
    QVERIFY(!app->ui.pushButton_2->isEnabled());
    QCOMPARE(focusName(app->ui), focused);
    QVERIFY(!app->ui.lineEdit->hasSelectedText());
    if (tab) press(app->ui, Qt::Key_Tab);
    app->pacer->release();
    QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    QCOMPARE(focusName(app->ui), after);
    QCOMPARE(app->ui.progressBar->value(), 3);
}

void TestAccess::keys_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("focus");  // afterwards
    // As with Qt's own mnemonics: a check box takes the focus, a button leaves it.
    QTest::newRow("登录") << "pushButton" << int(Qt::Key_L) << "快捷键 Alt+L"
                          << "lineEdit";
    QTest::newRow("记住密码") << "checkBox_2" << int(Qt::Key_R) << "快捷键 Alt+R"
                              << "checkBox_2";
    QTest::newRow("自定义评论内容") << "checkBox" << int(Qt::Key_C) << "快捷键 Alt+C"
                                    << "checkBox";
    QTest::newRow("一键开始") << "pushButton_2" << int(Qt::Key_S) << "快捷键 Alt+S"
                              << "lineEdit";
}

// Alt and a letter presses the button from wherever the focus is and is shown
// in its tooltip, which a screen reader reads as its description; the texts
// stay as they are.
void TestAccess::keys() {
    QFETCH(QString, widget);
    QFETCH(int, key);
    QFETCH(QString, hint);
    QFETCH(QString, focus);
    auto app = launch();
    auto* button = app->ui.findChild<QAbstractButton*>(widget);
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(accessible(button)->text(QAccessible::Description), hint);
    if (widget == "pushButton") {
        app->ui.lineEdit->setText("stu");
        app->ui.lineEdit_2->setText("pw");
    } else {
        login(*app);
    }
    app->ui.lineEdit->setFocus(Qt::OtherFocusReason);
    const bool wasChecked = button->isChecked();

    BoxAnswerer yes;
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    press(app->ui, Qt::Key(key), Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 30000);
    QCOMPARE(focusName(app->ui), focus);
    if (widget == "pushButton")
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("注销"), 30000);
    if (widget == "pushButton_2") QTRY_VERIFY_WITH_TIMEOUT(app->idle(), 10000);
    if (widget.startsWith("checkBox")) QCOMPARE(button->isChecked(), !wasChecked);
    if (widget == "checkBox") QVERIFY(app->ui.textEdit->isEnabled());
    if (widget == "pushButton_2") QCOMPARE(app->ui.progressBar->value(), 3);
}

void TestAccess::ctrlQAsksAsCloseDoes_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<int>("answer");
    QTest::newRow("Ctrl+Q, No") << true << int(QMessageBox::No);
    QTest::newRow("Ctrl+Q, Yes") << true << int(QMessageBox::Yes);
    QTest::newRow("close, No") << false << int(QMessageBox::No);
    QTest::newRow("close, Yes") << false << int(QMessageBox::Yes);
}

void TestAccess::ctrlQAsksAsCloseDoes() {
    QFETCH(bool, byKey);
    QFETCH(int, answer);
    auto app = launch();
    BoxAnswerer boxes{static_cast<QMessageBox::StandardButton>(answer)};
    if (byKey)
        press(app->ui, Qt::Key_Q, Qt::ControlModifier);
    else
        app->ui.close();
    QTRY_COMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].title, QStringLiteral("warning"));
    QCOMPARE(boxes.seen[0].text, QStringLiteral("确定关闭当前会话！"));
    QCOMPARE(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QTRY_COMPARE(app->ui.isVisible(), answer == QMessageBox::No);
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
