// records_helper: one access to a record file from a process of its own, for
// tests that need a second process or a fault injected into a real one.
//
//   records_helper save PATH USER COURSE TYPE COUNT   one saveCount; exit 1 on failure
//   records_helper hold PATH MS                       holds PATH's lock for MS ms, then
//                                                     writes "held" into PATH and lets go
//   records_helper run PATH USER COURSE TYPE MS       holds the run lock of that key for MS ms
//   records_helper account USER MS                    holds the account's run lock for MS ms
// Errors go to standard error; "locked" on standard output once a hold has its lock.
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "accountlock.h"
#include "filelock.h"
#include "recordfile.h"
#include "runlock.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QLockFile records the holder's name
    const std::string mode = argc > 1 ? argv[1] : "";
    // Qt's arguments: Windows hands the program its arguments in UTF-16.
    const QStringList args = app.arguments();
    try {
        if (mode == "save" && argc == 7) {
            RecordFile(args.at(2))
                .saveCount(args.at(3), args.at(4), std::atoi(argv[5]), std::atoi(argv[6]));
            return 0;
        }
        if (mode == "hold" && argc == 4) {
            const FileLock lock(args.at(2));
            std::printf("locked\n");
            std::fflush(stdout);
            QThread::msleep(std::strtoul(argv[3], nullptr, 10));
            // Under the lock still: whoever takes it next must find this.
            QFile file(args.at(2));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("held") != 4 ||
                !file.flush())
                throw std::runtime_error("cannot write " + std::string(argv[2]));
            return 0;
        }
        if (mode == "run" && argc == 7) {
            const RunLock lock(args.at(2), RunKey{args.at(3), args.at(4), {}, std::atoi(argv[5])});
            std::printf("locked\n");
            std::fflush(stdout);
            QThread::msleep(std::strtoul(argv[6], nullptr, 10));
            return 0;
        }
        if (mode == "account" && argc == 4) {
            const AccountLock lock(args.at(2));
            std::printf("locked\n");
            std::fflush(stdout);
            QThread::msleep(std::strtoul(argv[3], nullptr, 10));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: records_helper save PATH USER COURSE TYPE COUNT | hold PATH MS | "
                 "run PATH USER COURSE TYPE MS | account USER MS\n");
    return 2;
}
