// The main window: the login panel and the run panel of the form.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <optional>

#include "rememberedlogin.h"
#include "ui_commentUI.h"

class CredentialStore;
class doComment;
class quorvel;
struct RunOutcome;

// How long a close waits for a stopped run to end: past its lock wait (5 s)
// and the second a request takes to notice the stop, with room to spare.
inline constexpr std::chrono::seconds kRunStopLimit{15};

class MainUI : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    // The window uses the client, the worker and the store; it owns none of them.
    MainUI(quorvel& platform, doComment& runner, CredentialStore& store, QWidget* parent = nullptr);

    void init();
    std::optional<Login> readPwd();
    // Fails, in words for the status line, when what failed matters to the user.
    Result<void> savePwd(const Login& user);
    void renderCname();

public slots:
    void slotlogin();
    void slotstart();
    void slotcontent();
    void success();
    void showOutcome(const RunOutcome& outcome);
    void setTotalNum(int num);
    void setCurrNum(int num);
    void setResumedNum(int num);
    void showTimeLeft(int count, int pauseSeconds);
    void showRetry(int seconds, int retry);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Puts the remembered login into the fields, once.
    void fillRemembered();
    void logout();
    // The login and the course list after it, synchronous: 1 when both passed;
    // otherwise (a failure, or a logout) the window already shows what came of it.
    int loginAndList(const QString& name, const QString& pwd);
    // The run panel's inputs and the start button, and the login button with
    // them: a login or logout would change the run's account under it. The bar
    // stays readable.
    void setRunPanelEnabled(bool enabled);

    quorvel& client;
    doComment& worker;
    RememberedLogin remembered;
    bool rememberedFilled = false;
    // Above 0 while the window disables its own controls.
    int focusHolds = 0;
    // Of the run in progress, for the status line's estimate: the total, and
    // the count and pause seconds when the first cell of the run was posted.
    int runTotal = 0;
    int firstCount = -1;
    int firstPauseSeconds = 0;
    // Where the last login's listing kept an unparsable file.json, or "".
    QString setAside;
};
