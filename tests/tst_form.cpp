// The window's form against the table it was drawn from: every widget's name,
// kind, parent, place, state and text, their order, the window's size, the
// help text and the connections.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "docomment.h"
#include "formfonts.h"
#include "mainui.h"
#include "memorystore.h"
#include "quorvelcore.h"
#include "tempcwd.h"
#include "textroom.h"

namespace {

// One expected widget. A null text means that the table does not pin the text, while "" demands an
// empty one, so the two must not be swapped.
struct Row {
    const char* name;
    const char* kind;
    const char* parent;
    // Relative to the parent's top left corner, as QWidget::geometry() is: x, y, width, height.
    QRect place;
    QString text;
};

// In the order of creation.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"lineEdit", "QLineEdit", "centralwidget", {70, 30, 113, 20}, ""},
        {"lineEdit_2", "QLineEdit", "centralwidget", {70, 60, 113, 20}, ""},
        {"label", "QLabel", "centralwidget", {20, 30, 41, 16}, "账号："},
        {"label_2", "QLabel", "centralwidget", {20, 60, 41, 16}, "密码："},
        {"pushButton", "QPushButton", "centralwidget", {20, 110, 161, 31}, "登  录"},
        {"textEdit_2", "QTextEdit", "centralwidget", {20, 170, 311, 251}, nullptr},
        {"label_4", "QLabel", "centralwidget", {230, 30, 91, 91}, ""},
        {"label_5", "QLabel", "centralwidget", {250, 130, 54, 12}, "支持一下？"},
        {"checkBox_2", "QCheckBox", "centralwidget", {20, 90, 71, 16}, "记住密码"},
        {"groupBox_2", "QGroupBox", "centralwidget", {360, 10, 341, 411}, "可以开始辣~"},
        {"label_3", "QLabel", "groupBox_2", {20, 30, 91, 31}, "选择课程名："},
        {"textEdit", "QTextEdit", "groupBox_2", {20, 180, 291, 71}, ""},
        {"groupBox", "QGroupBox", "groupBox_2", {20, 90, 291, 51}, "项目"},
        {"radioButton_4", "QRadioButton", "groupBox", {150, 20, 51, 16}, "笔记"},
        {"radioButton_2", "QRadioButton", "groupBox", {90, 20, 51, 16}, "纠错"},
        {"radioButton", "QRadioButton", "groupBox", {20, 20, 61, 16}, "评论"},
        {"radioButton_3", "QRadioButton", "groupBox", {210, 20, 71, 16}, "问答"},
        {"pushButton_2", "QPushButton", "groupBox_2", {20, 280, 81, 31}, "一键开始"},
        {"comboBox", "QComboBox", "groupBox_2", {120, 30, 181, 31}, ""},
        {"checkBox", "QCheckBox", "groupBox_2", {20, 156, 131, 20}, "自定义评论内容"},
        {"progressBar", "QProgressBar", "groupBox_2", {20, 350, 321, 31}, nullptr},
    };
    return rows;
}

// The text a widget shows, by kind.
QString shownText(QWidget* w) {
    // Push buttons, check boxes and radio buttons all take this first branch.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
    // A combo box counts by its first item. Without items it gives a null string, which compares
    // equal to the "" in its row.
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->count() ? c->itemText(0) : QString();
    // A kind without a branch above also yields a null string and would pass against "", so such a
    // widget needs a null text in the table, as progressBar has.
    return {};
}

// The form on a bare main window that records its handlers.
class Recorder : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
public:
    // Runs only the form's own setup, without anything MainUI adds. The slots append their names,
    // so calls keeps both the order and the number of the signals that arrived.
    Recorder() { setupUi(this); }
    QStringList calls;
public slots:
    void slotlogin() { calls << "slotlogin"; }
    void slotstart() { calls << "slotstart"; }
    void slotcontent() { calls << "slotcontent"; }
};

}  // namespace

// initTestCase measures the bare form once, then init builds a fresh window for each test function
// and each data row, so no test sees states another one left behind.
class TestForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void widget_data();
    void widget();
    void window();
    void creationAndFocusOrder();
    void initialStates();
    void helpText();
    void radioButtonsExclusive();
    void connections();
    void textsWhole();

private:
    // Lives for the whole run, unlike the four below, which init and cleanup renew around each
    // test.
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<quorvel> client;
    std::unique_ptr<doComment> worker;
    std::unique_ptr<MemoryStore> store;
    std::unique_ptr<MainUI> ui;
    // The widgets whose texts do not fit the places they were drawn with, in this font.
    QSet<QString> cutAsDrawn;
};

// Fills cutAsDrawn, which widget() reads to decide whether a widget may be larger than drawn. The
// fonts must be set before the form is built, or the measured text widths would belong to another
// font.
void TestForm::initTestCase() {
    // Registers the resources explicitly, which Qt requires when they are linked in from a static
    // library. The icon and the picture in window() are read from resource paths.
    Q_INIT_RESOURCE(index);
    // No userInfo.json here, so the window never asks the credential store.
    cwd = std::make_unique<TempCwd>();
    // The 9 pt the form was drawn for, as on an X desktop (offscreen, Qt's default is 12 pt).
    QApplication::setFont(QFont(QApplication::font().family(), 9));
    substituteFormFonts();  // as the window does
    Recorder drawn;
    drawn.show();
    QVERIFY(QTest::qWaitForWindowExposed(&drawn));
    for (const QString& cut : textroom::cutTexts(drawn)) {
        qInfo("as drawn: %s", qPrintable(cut));
        // The first word of each reported line is taken as the widget's name, so this depends on
        // cutTexts putting the object name before the first space.
        cutAsDrawn << cut.section(' ', 0, 0);
    }
}

void TestForm::init() {
    // The endpoint is only a placeholder on the local machine. Tests that press the login or start
    // button do so on a Recorder, not on this window.
    client =
        std::make_unique<quorvel>(Endpoint{"https://127.0.0.1:9", "https://localhost:9", "", ""});
    worker = std::make_unique<doComment>(*client);
    store = std::make_unique<MemoryStore>();
    ui = std::make_unique<MainUI>(*client, *worker, *store);
}

// The window goes first because it was built on references to the other three, and the worker goes
// before the client it was built on.
void TestForm::cleanup() {
    ui.reset();
    worker.reset();
    client.reset();
    store.reset();
}

void TestForm::cleanupTestCase() {
    // By now cleanup has destroyed the last window, so none is left that could still use the
    // directory.
    cwd.reset();
}

// One data row per widget, tagged with its name. Whether a text is expected travels in a column of
// its own, because QString treats null and empty as equal: textEdit_2 gets false, lineEdit gets
// true with "".
void TestForm::widget_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("text");
    for (const Row& row : table())
        QTest::newRow(row.name) << row.kind << row.place << row.parent << !row.text.isNull()
                                << row.text;
}

void TestForm::widget() {
    QFETCH(QString, kind);
    QFETCH(QRect, place);
    QFETCH(QString, parent);
    QFETCH(bool, hasText);
    QFETCH(QString, text);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The search is recursive, so it also finds radioButton, which sits two group boxes below the
    // central widget.
    auto* w = ui->findChild<QWidget*>(name);
    QVERIFY(w);
    // Compares the exact class name, so a subclass put in the widget's place fails here even
    // though a cast would accept it.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // Shown whole: nothing reaches past its parent's edge.
    ui->show();
    QVERIFY(QTest::qWaitForWindowExposed(ui.get()));
    // Both rectangles are in the parent's coordinates. As drawn, radioButton_3 starts at 210 and
    // is 71 wide, so it ends at 281, inside the 291 of groupBox.
    QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
             qPrintable(QString("%1 at %2,%3 %4x%5 in %6x%7")
                            .arg(name)
                            .arg(w->x())
                            .arg(w->y())
                            .arg(w->width())
                            .arg(w->height())
                            .arg(w->parentWidget()->width())
                            .arg(w->parentWidget()->height())));
    if (hasText) QCOMPARE(shownText(w), text);
    // Its drawn size where its text fits there, else larger. Moved, if at
    // all, only right or down: away from a neighbour that grew, or into its
    // group box's frame, below the title.
    if (cutAsDrawn.contains(name))
        QVERIFY(w->width() >= place.width() && w->height() >= place.height());
    else
        QCOMPARE(w->size(), place.size());
    QVERIFY(w->x() >= place.x() && w->y() >= place.y());
}

void TestForm::window() {
    QCOMPARE(ui->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(ui->size(), QSize(712, 481));
    QCOMPARE(ui->minimumSize(), QSize(695, 481));
    // Equal lower and upper limits of 481 fix the height. The width can grow from 695 without a
    // bound, since 16777215 is Qt's value for no maximum.
    QCOMPARE(ui->maximumSize(), QSize(16777215, 481));
    QCOMPARE(ui->windowTitle(), QStringLiteral("Brisvane"));
    QCOMPARE(ui->centralWidget()->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(ui->menuBar()->objectName(), QStringLiteral("menubar"));
    QVERIFY(ui->menuBar()->actions().isEmpty());
    QCOMPARE(ui->statusBar()->objectName(), QStringLiteral("statusbar"));

    // One square image for each size Windows shows (title bar, taskbar,
    // Explorer, at each scale), all of them the window's.
    QVERIFY(!ui->windowIcon().isNull());
    QImageReader reader(":/icon/favicon.ico");
    QList<int> sizes;
    QImage icon;
    // Reads before it jumps, so the first image is included. The 64 pixel one is kept for the
    // pixel comparison below.
    do {
        const QImage image = reader.read();
        QCOMPARE(image.height(), image.width());
        sizes << image.width();
        if (image.width() == 64) icon = image;
    } while (reader.jumpToNextImage());
    QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 64, 256}));
    QList<int> offered;
    for (const QSize& size : ui->windowIcon().availableSizes()) offered << size.width();
    QCOMPARE(offered, sizes);
    // QImage equality also compares the pixel format, so both sides are converted to the same one
    // first.
    QCOMPARE(ui->windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
             icon.convertToFormat(QImage::Format_ARGB32));

    QFile picture(":/ma/qq_pic_merged_1582903310338.jpg");
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QVERIFY(picture.read(3) == QByteArray("\xFF\xD8\xFF"));  // JPEG
    const QPixmap shown = ui->label_4->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    // The label holds the picture at its full size and scales it only when painting, hence the
    // check for scaled contents that follows.
    QCOMPARE(shown.size(), QImage(picture.fileName()).size());
    QVERIFY(ui->label_4->hasScaledContents());
    QVERIFY(ui->label_4->wordWrap());
}

// The named children of each parent follow creation order; Tab follows the
// page: the login panel, then the run panel, each top to bottom, the kinds
// left to right, and only the checked kind takes Tab.
void TestForm::creationAndFocusOrder() {
    QStringList expected;
    for (const Row& row : table()) expected << row.name;

    // findChildren lists a widget before its own children and those before its next sibling, so
    // groupBox is followed by its four radio buttons and only then by pushButton_2. The name
    // filter drops the helper widgets Qt creates inside others.
    QStringList created;
    for (QWidget* w : ui->centralWidget()->findChildren<QWidget*>())
        if (expected.contains(w->objectName())) created << w->objectName();
    QCOMPARE(created, expected);

    QStringList chain;
    // The focus chain is a ring, so the walk ends when it is back at the window. Disabled widgets
    // stay in it, which is why the run panel shows up here. textEdit_2 is in the table but not in
    // the expected chain, so it must not accept Tab.
    for (QWidget* w = ui->nextInFocusChain(); w != ui.get(); w = w->nextInFocusChain())
        if (expected.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
    QCOMPARE(chain, (QStringList{"lineEdit", "lineEdit_2", "checkBox_2", "pushButton", "comboBox",
                                 "radioButton", "checkBox", "textEdit", "pushButton_2"}));
}

void TestForm::initialStates() {
    QCOMPARE(ui->lineEdit->echoMode(), QLineEdit::Normal);
    QCOMPARE(ui->lineEdit_2->echoMode(), QLineEdit::Password);
    QVERIFY(ui->textEdit_2->isReadOnly());
    QVERIFY(!ui->checkBox_2->isChecked());
    QVERIFY(!ui->groupBox_2->isEnabled());  // by init
    QCOMPARE(ui->label_3->font().pointSize(), 12);
    // This alone proves little, because a disabled group box disables its children too. The loop
    // at the end asks isEnabledTo(groupBox_2), which leaves the box's own state out.
    QVERIFY(!ui->textEdit->isEnabled());
    QVERIFY(ui->radioButton->isChecked());
    for (auto* r : {ui->radioButton_2, ui->radioButton_3, ui->radioButton_4})
        QVERIFY(!r->isChecked());
    QCOMPARE(ui->comboBox->count(), 0);
    QVERIFY(!ui->checkBox->isChecked());
    QCOMPARE(ui->progressBar->minimum(), 0);
    QCOMPARE(ui->progressBar->maximum(), 100);
    QCOMPARE(ui->progressBar->value(), 100);
    QVERIFY(!ui->statusBar()->currentMessage().isEmpty());
    // Inside the disabled run panel only textEdit is disabled of itself.
    for (auto* w : ui->groupBox_2->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        QCOMPARE(w->isEnabledTo(ui->groupBox_2), w != ui->textEdit);
}

void TestForm::helpText() {
    const QStringList lines = {
        "使用说明：",
        "",
        "1.选择课程名",
        "2.选择需要刷的项目",
        "3.评论内容，默认随机词库（可选）",
        "4.点击一键开始",
        "5.等待进度条走完",
        "",
        "注意事项：",
        "",
        "1.同一个账号同一时间只能刷一门课",
        "2.单次只能刷一个项目（没办法!这是Quorvel做了限制）",
        "3.断网，或是程序突然关闭，系统会保存当前进度~",
    };
    QTextDocument* doc = ui->textEdit_2->document();
    QStringList shown;
    // Each line of the help is a block of its own, the blank ones included, so the 13 expected
    // lines also fix the number of blocks.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        shown << block.text();
        const QTextBlockFormat f = block.blockFormat();
        QCOMPARE(f.topMargin(), 0.0);
        QCOMPARE(f.bottomMargin(), 0.0);
        QCOMPARE(f.leftMargin(), 0.0);
        QCOMPARE(f.rightMargin(), 0.0);
        QCOMPARE(f.indent(), 0);
        QCOMPARE(f.textIndent(), 0.0);
        QTextCursor at(block);
        // charFormat() describes the character before the cursor, so from the end of the block it
        // gives the format of the line's last character.
        at.movePosition(QTextCursor::EndOfBlock);
        // This is the family the text asks for, not the font it is drawn with, so it does not
        // depend on SimSun being installed.
        QCOMPARE(at.charFormat().fontFamily(), QStringLiteral("SimSun"));
        QCOMPARE(at.charFormat().fontPointSize(), 9.0);
    }
    QCOMPARE(shown, lines);
}

void TestForm::radioButtonsExclusive() {
    // The window starts with this box disabled, and disabled buttons ignore clicks.
    ui->groupBox_2->setEnabled(true);
    ui->show();
    QVERIFY(QTest::qWaitForWindowExposed(ui.get()));
    // radioButton is checked from the start, so it comes last: that way every click has to move
    // the choice.
    for (QRadioButton* r :
         {ui->radioButton_2, ui->radioButton_3, ui->radioButton_4, ui->radioButton}) {
        QTest::mouseClick(r, Qt::LeftButton);
        int checked = 0;
        for (auto* other : ui->groupBox->findChildren<QRadioButton*>())
            checked += other->isChecked();
        QVERIFY(r->isChecked());
        QCOMPARE(checked, 1);
    }
}

// The form's own connections, in the order the buttons are clicked; connecting
// by name adds nothing.
void TestForm::connections() {
    // A signal connected twice would put its slot's name into calls twice, so the exact list also
    // rules out duplicates.
    Recorder form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.pushButton, Qt::LeftButton);
    QTest::mouseClick(form.pushButton_2, Qt::LeftButton);
    QTest::mouseClick(form.checkBox, Qt::LeftButton);
    QCOMPARE(form.calls, (QStringList{"slotlogin", "slotstart", "slotcontent"}));
}

// Every text shows whole: see textroom.h.
void TestForm::textsWhole() {
    ui->show();
    QVERIFY(QTest::qWaitForWindowExposed(ui.get()));
    // Unlike the bare form in initTestCase, where cut texts are only noted, the real window must
    // have made room for all of them.
    const QStringList cut = textroom::cutTexts(*ui);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
}

// Widgets need a QApplication, which the guiless variant of this macro does not create.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
