// Brisvane: posts one activity on every cell of a Quorvel course.
#include <QApplication>
#include <cstdlib>

#include "commandline.h"
#include "coredumps.h"
#include "docomment.h"
#include "keychainstore.h"
#include "log.h"
#include "mainui.h"
#include "qttranslations.h"
#include "quorvelcore.h"
#include "singleinstance.h"
#include "startattributes.h"

int main(int argc, char* argv[]) {
    forbidCoreDumps();
    if (const std::optional<int> status = handleCommandLine(argc, argv)) return *status;
    // The form's pictures are compiled into a static library.
    Q_INIT_RESOURCE(index);
    // Both live until the process ends.
    quorvel client;
    doComment worker(client);
    setStartAttributes();
    QApplication app(argc, argv);
    // One window per desktop: a later start brings this one forward and ends.
    SingleInstance instance;
    if (instance.handedOver()) return 0;
    // A taskbar groups the window with its menu entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(BRISVANE_APP_ID));
    loadQtTranslations(app);
    // Started from the desktop menu, standard output goes nowhere the user sees.
    Log::toFile(QStringLiteral("brisvane.log"));
    // Where one start's lines begin, and which process wrote them.
    Log::fileLine(QStringLiteral("Brisvane " BRISVANE_VERSION " 启动（进程 %1）")
                      .arg(QCoreApplication::applicationPid()));

    KeychainStore store(QStringLiteral("Brisvane"));
    MainUI window(client, worker, store);
    instance.serve(&window);
    window.show();
    const int status = app.exec();
    // Never end the process under a running worker (a quit that bypassed the
    // close). One stuck past every time limit is left behind: each count it
    // posted is already saved, and the files are only ever replaced whole.
    if (!worker.stopAndWait(kRunStopLimit)) {
        Log::line(QStringLiteral("发布线程未能按时停止，程序直接退出"));
        std::_Exit(EXIT_FAILURE);
    }
    return status;
}
