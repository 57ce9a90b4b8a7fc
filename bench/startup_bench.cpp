// Start-up of the real window to its first paint, and the memory of the
// program idle after a login. Prints one line of figures.
//   startup_bench                       start-up only
//   startup_bench --bare                the same for an empty QMainWindow of the
//                                       window's size, with the same attributes
//   startup_bench ORIGIN CA USER PASS   then log in through the window and idle 2 s
// With BRISVANE_BENCH_SPAWN_NS set to the wall clock in nanoseconds just before
// the process was started, also prints spawn_paint_ms, the time from there,
// comparable with startup_pyqt5.py's.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "docomment.h"
#include "keychainstore.h"
#include "log.h"
#include "mainui.h"
#include "quorvelcore.h"
#include "startattributes.h"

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

qint64 wallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Notes the first paint and ends the loop waiting for it.
class FirstPaint : public QObject {
public:
    qint64 ms = -1;
    qint64 atNs = 0;
    QElapsedTimer* clock = nullptr;
    QEventLoop* waiting = nullptr;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && ms < 0) {
            ms = clock->elapsed();
            atNs = wallNs();
            waiting->quit();
        }
        return false;
    }
};

// Runs the event loop for ms, without spinning.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer clock;
    clock.start();
    const bool bare = argc == 2 && std::strcmp(argv[1], "--bare") == 0;
    const bool login = argc == 5;
    std::unique_ptr<quorvel> client;
    std::unique_ptr<doComment> worker;
    if (!bare) {
        Q_INIT_RESOURCE(index);
        client = login ? std::make_unique<quorvel>(Endpoint{argv[1], argv[1], argv[2], ""})
                       : std::make_unique<quorvel>();
        worker = std::make_unique<doComment>(*client);
    }
    const qint64 clientMs = clock.elapsed();
    setStartAttributes();
    QApplication app(argc, argv);
    const qint64 appMs = clock.elapsed();
    KeychainStore store(QStringLiteral("BrisvaneBench"));
    std::unique_ptr<QMainWindow> shown;
    MainUI* window = nullptr;
    if (bare) {
        shown = std::make_unique<QMainWindow>();
        shown->resize(712, 481);
        shown->setWindowTitle(QStringLiteral("Brisvane"));
    } else {
        shown = std::make_unique<MainUI>(*client, *worker, store);
        window = static_cast<MainUI*>(shown.get());
    }
    const qint64 formMs = clock.elapsed();
    QEventLoop waiting;
    FirstPaint paint;
    paint.clock = &clock;
    paint.waiting = &waiting;
    shown->installEventFilter(&paint);
    shown->show();
    QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
    waiting.exec();
    // What the first moments after the paint load counts as well.
    runFor(300);

    if (login) {
        Log::setSink([](const QString&) {});
        window->lineEdit->setText(QString::fromLocal8Bit(argv[3]));
        window->lineEdit_2->setText(QString::fromLocal8Bit(argv[4]));
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        answer.start(20);
        window->pushButton->click();
        QTimer::singleShot(2000, &app, &QApplication::quit);
        app.exec();
    }
    // Where the start's time went: the client, the application object, the form.
    std::printf("client_ms %lld app_ms %lld form_ms %lld first_paint_ms %lld",
                static_cast<long long>(clientMs), static_cast<long long>(appMs - clientMs),
                static_cast<long long>(formMs - appMs), static_cast<long long>(paint.ms));
    const QByteArray spawn = qgetenv("BRISVANE_BENCH_SPAWN_NS");
    if (!spawn.isEmpty())
        std::printf(" spawn_paint_ms %.1f", double(paint.atNs - spawn.toLongLong()) / 1e6);
    std::printf(" courses %d rss_kb %ld peak_rss_kb %ld\n", window ? window->comboBox->count() : 0,
                statusKb("VmRSS:"), statusKb("VmHWM:"));
    return 0;
}
