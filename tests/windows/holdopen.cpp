// holdopen PATH MS: opens PATH as a virus scanner, a backup or a sync tool
// does, reading and letting others read and write but not delete or replace
// it; prints "held" once it has it, and lets go when its standard input ends
// or after MS ms, whichever comes first.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

// Reads standard input to its end: the holder's parent closes it to let go
// the moment it has seen what it waited for, whatever the machine's speed.
DWORD WINAPI readToEnd(void*) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    return 0;
}

}  // namespace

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
    const HANDLE reader = CreateThread(nullptr, 0, readToEnd, nullptr, 0, nullptr);
    if (!reader) {
        std::fprintf(stderr, "cannot read standard input: %lu\n", GetLastError());
        CloseHandle(file);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    WaitForSingleObject(reader, args.at(2).toULong());
    CloseHandle(file);
    return 0;
}
