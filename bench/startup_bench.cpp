// Start-up of the real window to its first paint, and the memory of the
// program idle after a login. Prints one line of figures.
//   startup_bench                       start-up only
//   startup_bench ORIGIN CA USER PASS   then log in through the window and idle 2 s
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "credentialstore.h"
#include "docomment.h"
#include "log.h"
#include "mainui.h"
#include "quorvelcore.h"

namespace {

// Kilobytes of a /proc/self/status field (VmRSS, VmHWM).
long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

class FirstPaint : public QObject {
public:
    qint64 ms = -1;
    QElapsedTimer* clock = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && ms < 0) ms = clock->elapsed();
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer clock;
    clock.start();
    Q_INIT_RESOURCE(index);
    const bool login = argc == 5;
    quorvel client = login ? quorvel(Endpoint{argv[1], argv[1], argv[2], ""}) : quorvel();
    doComment worker(client);
    QApplication app(argc, argv);
    CredentialStore store(QStringLiteral("BrisvaneBench"));
    MainUI window(client, worker, store);
    FirstPaint paint;
    paint.clock = &clock;
    window.installEventFilter(&paint);
    window.show();
    while (paint.ms < 0 && clock.elapsed() < 10000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);

    if (login) {
        Log::setSink([](const QString&) {});
        window.lineEdit->setText(QString::fromLocal8Bit(argv[3]));
        window.lineEdit_2->setText(QString::fromLocal8Bit(argv[4]));
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        answer.start(20);
        window.pushButton->click();
        QTimer::singleShot(2000, &app, &QApplication::quit);
        app.exec();
    }
    std::printf("first_paint_ms %lld courses %d rss_kb %ld peak_rss_kb %ld\n",
                static_cast<long long>(paint.ms), window.comboBox->count(), statusKb("VmRSS:"),
                statusKb("VmHWM:"));
    return 0;
}
