// The window on a real X screen, with the program's own high-DPI settings: at
// 192 dpi, or at 96 dpi with QT_SCALE_FACTOR 1.25 or 1.5 (as KDE sets
// fractions), the same window as at 96 dpi scaled as a whole, every text as
// whole; at 120 and 144 dpi (Windows' 125 % and 150 %) not scaled, in fonts as
// large as the dpi. Run by ctest under Xvfb, first at 96 dpi (which writes its
// measures to BRISVANE_TEST_FIT_FILE), then the others (which read them). And
// in each, every text whole in the fonts users have.
#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <QtMath>
#include <QtTest>

#include "docomment.h"
#include "mainui.h"
#include "memorystore.h"
#include "startattributes.h"
#include "tempcwd.h"
#include "textroom.h"
#include "windowsupport.h"

namespace {

// Width the text needs and width it has, in the window's own pixels.
struct Fit {
    int needed = 0;
    int available = 0;
};

QMap<QString, Fit> measure(const MainUI& ui) {
    QMap<QString, Fit> fits;
    for (const QLabel* label : ui.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // the picture
        fits[label->objectName()] = {label->fontMetrics().horizontalAdvance(label->text()),
                                     label->contentsRect().width()};
    }
    // Check boxes and radio buttons need room for their mark as well.
    for (const QAbstractButton* button : ui.findChildren<QAbstractButton*>())
        if (!button->objectName().startsWith("qt_"))  // Qt's own, of the menu bar
            fits[button->objectName()] = {button->sizeHint().width(), button->width()};
    return fits;
}

}  // namespace

class TestHighDpi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(index); }
    void wholeWindowScales();
    void textsFit_data();
    void textsFit();
};

void TestHighDpi::wholeWindowScales() {
    const int dpi = qEnvironmentVariableIntValue("BRISVANE_TEST_DPI");
    const QString fitFile = qEnvironmentVariable("BRISVANE_TEST_FIT_FILE");
    QVERIFY2(QList<int>({96, 120, 144, 192}).contains(dpi),
             "set BRISVANE_TEST_DPI to the X screen's dpi");
    QVERIFY(!fitFile.isEmpty());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    TempCwd cwd;
    MemoryStore store;
    // Nothing listens there: the window is only measured.
    App app(Endpoint{"https://127.0.0.1:9", "https://localhost:9", "", ""}, store);
    MainUI& ui = app.ui;
    QVERIFY(QTest::qWaitForWindowExposed(&ui));

    // The screen's factor to a whole one, halves down; QT_SCALE_FACTOR on top.
    const int whole = qCeil(dpi / 96.0 - 0.5);
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    const qreal scale = whole * (factor.isEmpty() ? 1.0 : factor.toDouble());
    QWindow* window = ui.windowHandle();
    QCOMPARE(window->devicePixelRatio(), scale);
    QCOMPARE(window->size() * window->devicePixelRatio(), ui.size() * scale);
    QCOMPARE(ui.grab().size(), ui.size() * scale);
    if (factor.isEmpty()) QCOMPARE(qRound(window->screen()->logicalDotsPerInch()), dpi / whole);
    // 120 and 144 dpi: larger fonts in an unscaled window, which textsFit sees to.
    if (dpi != 96 * whole) return;

    const QMap<QString, Fit> fits = measure(ui);
    QVERIFY(fits.size() == 12);
    if (scale == 1.0) {
        QJsonObject out{{"width", ui.width()}, {"height", ui.height()}};
        for (auto it = fits.begin(); it != fits.end(); ++it)
            out[it.key()] = QJsonObject{{"needed", it->needed}, {"available", it->available}};
        QFile file(fitFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(out).toJson());
        return;
    }
    QFile file(fitFile);
    QVERIFY2(file.open(QIODevice::ReadOnly), "run at 96 dpi, unscaled, first");
    const QJsonObject at96 = QJsonDocument::fromJson(file.readAll()).object();
    // The same window, only scaled.
    QCOMPARE(ui.size(), QSize(at96.value("width").toInt(), at96.value("height").toInt()));
    for (auto it = fits.begin(); it != fits.end(); ++it) {
        const QJsonObject before = at96.value(it.key()).toObject();
        QVERIFY2(!before.isEmpty(), qPrintable(it.key()));
        const int needed96 = before.value("needed").toInt();
        const int available96 = before.value("available").toInt();
        const QString what = QStringLiteral("%1: needs %2 of %3, at 96 dpi %4 of %5")
                                 .arg(it.key())
                                 .arg(it->needed)
                                 .arg(it->available)
                                 .arg(needed96)
                                 .arg(available96);
        qInfo("%s", qPrintable(what));
        QCOMPARE(it->available, available96);
        // Font rendering differs a little between sizes; a text twice as wide would not.
        QVERIFY2(it->needed <= needed96 + needed96 / 10 + 2, qPrintable(what));
        if (needed96 <= available96) QVERIFY2(it->needed <= it->available, qPrintable(what));
    }
}

// The default font, GTK's 10 pt Sans and a 12 pt system font (qt5ct's, say),
// as a platform theme sets them before the window exists, or once while it is up.
void TestHighDpi::textsFit_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<bool>("whileShown");
    const QFont system = QApplication::font();
    QFont large = system;
    large.setPointSize(12);
    QTest::newRow("default font") << system << false;
    QTest::newRow("Sans 10 pt") << QFont(QStringLiteral("Sans"), 10) << false;
    QTest::newRow("system font at 12 pt") << large << false;
    QTest::newRow("system font at 12 pt while shown") << large << true;
}

void TestHighDpi::textsFit() {
    QFETCH(QFont, font);
    QFETCH(bool, whileShown);
    // Under zh_CN Qt draws with Noto Sans CJK SC, taller than the others.
    if (QLocale::system().name() == QLatin1String("zh_CN"))
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK SC"));
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    if (!whileShown) QApplication::setFont(font);
    TempCwd cwd;
    MemoryStore store;
    App app(Endpoint{"https://127.0.0.1:9", "https://localhost:9", "", ""}, store);
    if (whileShown) QApplication::setFont(font);
    // The demo platform's courses, as a login lists them.
    app.ui.comboBox->addItems(
        {"高等数学2026秋", "Three cells2026春王老师", "学术英语2026秋Li Wei"});
    QStringList cut;
    QTRY_VERIFY2((cut = textroom::cutTexts(app.ui)).isEmpty(), qPrintable(cut.join("\n")));
    QVERIFY(app.ui.height() >= 481);
    QCOMPARE(app.ui.minimumHeight(), app.ui.maximumHeight());

    // What the X server shows of the window, for a look.
    const QString shots = qEnvironmentVariable("BRISVANE_TEST_SHOT_DIR");
    if (shots.isEmpty()) return;
    QVERIFY(QDir().mkpath(shots));
    app.ui.repaint();  // drawn and sent to the X server before it is read back
    const QString name = QStringLiteral("%1/%2dpi-x%3-%4-%5.png")
                             .arg(shots)
                             .arg(qEnvironmentVariableIntValue("BRISVANE_TEST_DPI"))
                             .arg(app.ui.windowHandle()->devicePixelRatio())
                             .arg(QLocale::system().name(), QTest::currentDataTag())
                             .replace(' ', '-');
    QVERIFY(app.ui.windowHandle()->screen()->grabWindow(app.ui.winId()).save(name));
}

int main(int argc, char* argv[]) {
    // As the program does, before the application object exists.
    setStartAttributes();
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
