// The window on a real X screen at 96 and at 192 dpi, with the program's own
// high-DPI settings: twice the size in device pixels at 192 dpi, and every
// text as whole as at 96 dpi. Run by ctest under Xvfb, first at 96 dpi (which
// writes its measures to BRISVANE_TEST_FIT_FILE), then at 192 dpi (which reads them).
#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QWindow>
#include <QtTest>

#include "docomment.h"
#include "mainui.h"
#include "memorystore.h"
#include "startattributes.h"
#include "tempcwd.h"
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
};

void TestHighDpi::wholeWindowScales() {
    const int dpi = qEnvironmentVariableIntValue("BRISVANE_TEST_DPI");
    const QString fitFile = qEnvironmentVariable("BRISVANE_TEST_FIT_FILE");
    QVERIFY2(dpi == 96 || dpi == 192, "set BRISVANE_TEST_DPI to the X screen's dpi");
    QVERIFY(!fitFile.isEmpty());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    TempCwd cwd;
    MemoryStore store;
    // Nothing listens there: the window is only measured.
    App app(Endpoint{"https://127.0.0.1:9", "https://localhost:9", "", ""}, store);
    MainUI& ui = app.ui;
    QVERIFY(QTest::qWaitForWindowExposed(&ui));

    const int scale = dpi / 96;
    QWindow* window = ui.windowHandle();
    QCOMPARE(window->devicePixelRatio(), qreal(scale));
    QCOMPARE(window->size() * window->devicePixelRatio(), QSize(712, 481) * scale);
    QCOMPARE(ui.grab().size(), QSize(712, 481) * scale);

    const QMap<QString, Fit> fits = measure(ui);
    QVERIFY(fits.size() == 12);
    if (dpi == 96) {
        QJsonObject out;
        for (auto it = fits.begin(); it != fits.end(); ++it)
            out[it.key()] = QJsonObject{{"needed", it->needed}, {"available", it->available}};
        QFile file(fitFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(out).toJson());
        return;
    }
    QFile file(fitFile);
    QVERIFY2(file.open(QIODevice::ReadOnly), "run at 96 dpi first");
    const QJsonObject at96 = QJsonDocument::fromJson(file.readAll()).object();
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

int main(int argc, char* argv[]) {
    // As the program does, before the application object exists.
    setStartAttributes();
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
