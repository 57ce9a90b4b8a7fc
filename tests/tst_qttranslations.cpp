// Qt's own texts in the user's language, loaded the way the program loads
// them, seen on the buttons of the window's real message boxes. Run once with
// a Chinese locale and once with the C locale (tests/CMakeLists.txt); the
// boxes' titles and texts are the same in both.
#include <QtTest>

#include "docomment.h"
#include "mainui.h"
#include "memorystore.h"
#include "qttranslations.h"
#include "testsupport.h"
#include "windowsupport.h"

namespace {

using Texts = QMap<QMessageBox::StandardButton, QString>;

struct Language {
    const char* locale;  // QLocale().name() under the test's environment
    bool translated;     // whether Qt has a translation for it
    Texts buttons;
};

Language expected() {
    const QByteArray name = qgetenv("BRISVANE_TEST_LOCALE");
    if (name == "zh_CN")
        return {"zh_CN", true, {{QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}}};
    return {"C", false, {{QMessageBox::Yes, "&Yes"}, {QMessageBox::No, "&No"}}};
}

}  // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

public:
    explicit TestQtTranslations(bool translated) : loaded(translated) {}

private slots:
    void initTestCase();
    void buttons_data();
    void buttons();

private:
    bool loaded;
};

void TestQtTranslations::initTestCase() {
    Q_INIT_RESOURCE(index);
    const Language language = expected();
    QCOMPARE(QLocale().name(), QString::fromLatin1(language.locale));
    QCOMPARE(loaded, language.translated);
}

void TestQtTranslations::buttons_data() {
    QTest::addColumn<bool>("closing");  // else the login with both fields empty
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withNo");  // Yes and No, else Yes alone

    QTest::newRow("both fields empty") << false << "tips"
                                       << "账号或密码还是得输入一下得哈！" << false;
    QTest::newRow("closing") << true << "warning"
                             << "确定关闭当前会话！" << true;
}

void TestQtTranslations::buttons() {
    QFETCH(bool, closing);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, withNo);

    TempCwd cwd;
    sim::SimServer server(jsonOf(R"({"users": [], "courses": []})"));
    QVERIFY(server.start());
    MemoryStore store;
    quorvel client(endpointOf(server));
    doComment worker(client);
    MainUI window(client, worker, store);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    BoxAnswerer boxes;
    if (closing)
        window.close();
    else
        QTest::mouseClick(window.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
    QTRY_COMPARE(boxes.seen.size(), 1u);
    QCOMPARE(boxes.seen[0].title, title);
    QCOMPARE(boxes.seen[0].text, text);
    Texts want = expected().buttons;
    if (!withNo) want.remove(QMessageBox::No);
    QCOMPARE(boxes.seen[0].buttonTexts, want);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TestQtTranslations test(loadQtTranslations(app));
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qttranslations.moc"
