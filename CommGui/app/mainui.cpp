#include "mainui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMessageBox>
#include <QWindow>
#include <exception>
#include <initializer_list>

#include "desktopnotice.h"
#include "docomment.h"
#include "formaccess.h"
#include "formfit.h"
#include "formfonts.h"
#include "log.h"
#include "quorvelcore.h"
#include "statustext.h"

namespace {
const QString loggedInText = QStringLiteral("注销");
const QString loggedOutText = QStringLiteral("登陆");

// Input made while the window waited: it showed the window frozen and busy,
// so none of it is a new press. One press of 登陆, one login: a platform may
// lock an account after a few failed tries.
class InputSwallower : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            default:
                return QObject::eventFilter(watched, e);
        }
    }
};

// While the UI thread waits for the platform: the window cannot repaint or
// take input then, so what it shows is painted before the wait begins.
class Waiting {
public:
    Waiting(QMainWindow& window, QStatusBar& status, QWidget& button) : control(button) {
        status.showMessage(StatusText::loggingIn());
        control.setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window.repaint();
    }
    ~Waiting() {
        // What was clicked or typed during the wait is still queued: it is
        // taken now, while the button is disabled, and dropped.
        InputSwallower swallower;
        QCoreApplication::instance()->installEventFilter(&swallower);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
        QCoreApplication::instance()->removeEventFilter(&swallower);
        QApplication::restoreOverrideCursor();
        control.setEnabled(true);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    QWidget& control;
};

// While the window disables its own controls (see focusNextPrevChild).
class FocusHold {
public:
    explicit FocusHold(int& holds) : count(holds) { ++count; }
    ~FocusHold() { --count; }
    FocusHold(const FocusHold&) = delete;
    FocusHold& operator=(const FocusHold&) = delete;

private:
    int& count;
};
}  // namespace

MainUI::MainUI(quorvel& platform, doComment& runner, CredentialStore& store, QWidget* parent)
    : QMainWindow(parent), client(platform), worker(runner), remembered(store) {
    substituteFormFonts();
    setupUi(this);
    makeFormAccessible(*this, *this);
    new FormFit(*this);
    init();
    // Emitted in the worker thread: these connections deliver queued.
    connect(&client, &quorvel::total, this, &MainUI::setTotalNum);
    connect(&client, &quorvel::curr, this, &MainUI::setCurrNum);
    connect(&client, &quorvel::resumed, this, &MainUI::setResumedNum);
    connect(&client, &quorvel::paced, this, &MainUI::showTimeLeft);
    connect(&client, &quorvel::retrying, this, &MainUI::showRetry);
    connect(&client, &quorvel::recordsSetAside, this,
            [this](const QString& path) { setAside = path; });
    connect(&worker, &doComment::finish, this, &MainUI::success);
    // Enter in either login field does what the login button does.
    connect(lineEdit, &QLineEdit::returnPressed, pushButton, &QPushButton::click);
    connect(lineEdit_2, &QLineEdit::returnPressed, pushButton, &QPushButton::click);
}

// The remembered login is put into the fields when the window is first on
// screen (eventFilter).
void MainUI::init() {
    groupBox_2->setEnabled(false);
    statusbar->showMessage(StatusText::initial());
}

void MainUI::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (!rememberedFilled && windowHandle()) windowHandle()->installEventFilter(this);
}

// Reading the credential store loads libsecret and asks D-Bus, about 15 ms of
// a start, so it waits for the first paint. It follows that paint in the same
// step, before any key can reach the fields, and the store's wait lets no
// input through; a store that hangs no longer holds back the window.
bool MainUI::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::Expose || watched != windowHandle() || !windowHandle()->isExposed())
        return QMainWindow::eventFilter(watched, e);
    watched->removeEventFilter(this);
    watched->event(e);  // paints the window and puts it on screen
    fillRemembered();
    return true;
}

void MainUI::fillRemembered() {
    if (rememberedFilled) return;
    rememberedFilled = true;
    if (std::optional<Login> login = readPwd()) {
        lineEdit->setText(login->user);
        lineEdit_2->setText(login->pwd);
    }
}

std::optional<Login> MainUI::readPwd() {
    return remembered.read();
}

Result<void> MainUI::savePwd(const Login& user) {
    return remembered.save(user);
}

void MainUI::slotlogin() {
    // As typed: blanks count.
    const QString name = lineEdit->text();
    const QString pwd = lineEdit_2->text();
    if (name.isEmpty() && pwd.isEmpty())
        QMessageBox::warning(this, QStringLiteral("tips"),
                             QStringLiteral("账号或密码还是得输入一下得哈！"), QMessageBox::Yes);

    if (loginAndList(name, pwd) != 1) return;
    const bool remember = checkBox_2->isChecked();
    const Result<void> saved = savePwd(remember ? Login{name, pwd} : Login{});
    if (!saved)
        statusbar->showMessage(StatusText::notKept(remember, saved.failure().message));
    else if (!setAside.isEmpty())
        statusbar->showMessage(
            StatusText::recordsSetAside(StatusText::loggedIn(comboBox->count()), setAside));
    else
        statusbar->showMessage(StatusText::loggedIn(comboBox->count()));
    groupBox_2->setEnabled(true);
    pushButton->setText(loggedInText);
    QMessageBox::information(this, QStringLiteral("warning"), QStringLiteral("登陆成功！"),
                             QMessageBox::Yes);
}

int MainUI::loginAndList(const QString& name, const QString& pwd) {
    setAside.clear();
    std::optional<QuorvelError> failure;
    const FocusHold hold(focusHolds);
    const Waiting waiting(*this, *statusbar, *pushButton);
    const int result = client.login(name, pwd, QString(), &failure);
    if (result != 1) {
        groupBox_2->setEnabled(false);
        statusbar->showMessage(StatusText::loginRefused(
            result, failure ? failure->kind() : QuorvelError::Kind::NotThePlatform));
        return result;
    }
    if (pushButton->text() == loggedInText) {
        logout();
        return 0;
    }
    try {
        renderCname();
    } catch (const QuorvelError& e) {
        // Stays logged out; nothing is remembered.
        Log::line("获取课程列表失败：" + boundedText(describeFailure(e)));
        groupBox_2->setEnabled(false);
        statusbar->showMessage(StatusText::listingFailed(e));
        return 0;
    }
    return 1;
}

// Logging out is a passed login while logged in; the session's cookies stay.
void MainUI::logout() {
    comboBox->clear();
    groupBox_2->setEnabled(false);
    lineEdit->clear();
    lineEdit_2->clear();
    client.courseOpenId.clear();
    client.openClassId.clear();
    client.username.clear();
    client.finishedCourseNum = 0;
    pushButton->setText(loggedOutText);
    statusbar->showMessage(StatusText::loggedOut());
}

void MainUI::renderCname() {
    comboBox->addItems(client.getCourseList());
}

// Turning the custom text off clears it, so an empty text means the phrase pools.
void MainUI::slotcontent() {
    textEdit->setEnabled(!textEdit->isEnabled());
    if (!textEdit->isEnabled()) textEdit->clear();
}

void MainUI::setRunPanelEnabled(bool enabled) {
    const FocusHold hold(focusHolds);
    // Each kind of its own before their group, so that a kind with the focus
    // keeps it; the group after them when enabling.
    QWidget* const kinds[] = {radioButton, radioButton_2, radioButton_3, radioButton_4};
    if (enabled) groupBox->setEnabled(true);
    for (QWidget* input : kinds) input->setEnabled(enabled);
    for (QWidget* input :
         std::initializer_list<QWidget*>{comboBox, groupBox, checkBox, pushButton_2, pushButton})
        input->setEnabled(enabled);
    textEdit->setEnabled(enabled && checkBox->isChecked());
}

void MainUI::slotstart() {
    // What the run uses stays on show and cannot change under it.
    setRunPanelEnabled(false);
    runTotal = 0;
    firstCount = -1;
    // Busy until the walk gives the total: nothing is shown as done before it.
    progressBar->setRange(0, 0);
    statusbar->showMessage(StatusText::reading());
    int type = 1;
    if (radioButton->isChecked())
        type = 1;
    else if (radioButton_2->isChecked())
        type = 4;
    else if (radioButton_3->isChecked())
        type = 2;
    else if (radioButton_4->isChecked())
        type = 3;
    // finish is the thread's last step: a click right after it must still start
    // a run, and the inputs must not change under a body that is still ending.
    worker.waitEnded();
    worker.setInfo(comboBox->currentText(), type, textEdit->toPlainText());
    worker.start();
}

void MainUI::success() {
    setRunPanelEnabled(true);
    const RunOutcome outcome = worker.lastOutcome();
    showOutcome(outcome);
    // The user may have walked away from a long run. A run stopped by closing
    // the window ends where the user is: nothing to tell.
    if (!isVisible()) return;
    // Named by its course: two windows' notices differ.
    showDesktopNotice(StatusText::noticeTitle(outcome, comboBox->currentText()),
                      StatusText::ended(outcome));
    QApplication::alert(this);
}

void MainUI::showOutcome(const RunOutcome& outcome) {
    // A walk that failed gave no total: the bar shows nothing done, not the busy bar.
    if (outcome.end == RunOutcome::End::WalkFailed) {
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
    }
    const QString text = StatusText::ended(outcome);
    statusbar->showMessage(text);
    // Also in the log file, where a run that ended unattended can be read later.
    Log::line(text);
}

void MainUI::setTotalNum(int num) {
    runTotal = num;
    progressBar->setMaximum(num);
    progressBar->setValue(0);
    statusbar->showMessage(StatusText::started(num, 0));
}

void MainUI::setResumedNum(int num) {
    progressBar->setValue(num);
    statusbar->showMessage(StatusText::started(runTotal, num));
}

void MainUI::setCurrNum(int num) {
    progressBar->setValue(num);
}

void MainUI::showTimeLeft(int count, int pauseSeconds) {
    if (firstCount < 0) {
        firstCount = count;
        firstPauseSeconds = pauseSeconds;
    }
    const int secondsLeft =
        estimateSecondsLeft(firstCount, firstPauseSeconds, count, pauseSeconds, runTotal);
    statusbar->showMessage(StatusText::posting(count, runTotal, secondsLeft));
}

void MainUI::showRetry(int seconds, int retry) {
    statusbar->showMessage(StatusText::retrying(seconds, retry));
}

// Qt hands the focus of a widget being disabled to the next one in the chain,
// which here is the account field with its text selected: a key typed then
// would replace the account. The focus stays on the disabled button instead,
// and Tab goes on from there.
bool MainUI::focusNextPrevChild(bool next) {
    if (focusHolds > 0) return true;
    return QMainWindow::focusNextPrevChild(next);
}

void MainUI::closeEvent(QCloseEvent* e) {
    const auto answer =
        QMessageBox::warning(this, QStringLiteral("warning"), QStringLiteral("确定关闭当前会话！"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes) {
        e->ignore();
        return;
    }
    e->accept();
    // A run in progress ends after its cell in flight; one that is stuck
    // beyond all its time limits is said and left to the end of main.
    if (worker.isRunning() && !worker.stopAndWait(kRunStopLimit))
        Log::line(QStringLiteral("发布线程未能按时停止"));
    if (client.finishedCourseNum == 0) return;
    try {
        // Under the account, course and type of the run that reached the count,
        // whatever a later failed login left in the client.
        client.saveRunRec();
    } catch (const QuorvelError& error) {
        Log::line("保存进度失败：" + boundedText(describeFailure(error)));
    } catch (const std::exception& error) {
        Log::line(
            QStringLiteral("保存进度失败：%1").arg(boundedText(QString::fromUtf8(error.what()))));
    }
}
