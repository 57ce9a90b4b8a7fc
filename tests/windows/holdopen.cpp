// holdopen PATH MS: opens PATH as a virus scanner, a backup or a sync tool
// does, reading and letting others read and write but not delete or replace
// it; prints "held" once it has it, keeps it MS ms, then lets go.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();  // Windows hands them over in UTF-16
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: holdopen PATH MS\n");
        return 2;
    }
    const QString path = QDir::toNativeSeparators(args.at(1));
    const HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: %lu\n", qPrintable(path), GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    QThread::msleep(args.at(2).toULong());
    CloseHandle(file);
    return 0;
}
