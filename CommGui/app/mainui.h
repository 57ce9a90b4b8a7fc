// The main window: the login panel and the run panel of the form.
#pragma once

#include <QMainWindow>
#include <optional>

#include "rememberedlogin.h"
#include "ui_commentUI.h"

class CredentialStore;
class doComment;
class quorvel;

class MainUI : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    // The window uses the client, the worker and the store; it owns none of them.
    MainUI(quorvel& platform, doComment& runner, CredentialStore& store, QWidget* parent = nullptr);

    void init();
    std::optional<Login> readPwd();
    void savePwd(const Login& user);
    void renderCname();

public slots:
    void slotlogin();
    void slotstart();
    void slotcontent();
    void success();
    void setTotalNum(int num);
    void setCurrNum(int num);
    void setResumedNum(int num);
    void showTimeLeft(int count, int pauseSeconds);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void logout();
    // The run panel's inputs and buttons; the bar stays readable.
    void setRunPanelEnabled(bool enabled);

    quorvel& client;
    doComment& worker;
    RememberedLogin remembered;
    // Of the run in progress, for the status line's estimate: the total, and
    // the count and pause seconds when the first cell of the run was posted.
    int runTotal = 0;
    int firstCount = -1;
    int firstPauseSeconds = 0;
};
