// Helpers of the window's tests: a credential store of the test's own, one
// start of the program, and an answerer for the window's modal message boxes.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMap>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <vector>

#include "credentialstore.h"
#include "docomment.h"
#include "keychainstore.h"
#include "mainui.h"
#include "quorvelcore.h"
#include "testlimits.h"

// Never the program's own service: the tests must not touch a real entry.
inline QString testService() {
    return QStringLiteral("BrisvaneTest-%1-%2")
        .arg(QCoreApplication::applicationName())
        .arg(QCoreApplication::applicationPid());
}

// One start of the program: its client, its worker and its window, shown and
// on screen, which fills the remembered login.
struct App {
    App(const Endpoint& endpoint, CredentialStore& store)
        : client(endpoint), worker(client), ui(client, worker, store) {
        client.http().setTimeLimits(kTestLimits);
        ui.show();
        if (!QTest::qWaitForWindowExposed(&ui)) qWarning("window not exposed");
    }
    QString status() const { return ui.statusbar->currentMessage(); }

    quorvel client;
    doComment worker;
    MainUI ui;
};

// While it lives, answers every modal message box with one button and notes
// what each box showed.
class BoxAnswerer : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMap<QMessageBox::StandardButton, QString> buttonTexts;
    };

    explicit BoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Yes) : answer(button) {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(5);
    }
    std::vector<Seen> seen;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), {}});
        for (QAbstractButton* shown : box->buttons())
            seen.back().buttonTexts[box->standardButton(shown)] = shown->text();
        QAbstractButton* button = box->button(answer);
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button)
            button->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton answer;
    QTimer timer;
};
