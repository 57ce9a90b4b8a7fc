/*
 * Looks the name up before opening it, so that a missing file, a folder and a link without a
 * target each get their own answer. From then on the open handle is what is checked and read. A
 * failure text that is still empty lets the reading go on and, once the handle is closed, means
 * that the bytes are whole.
 */
#include <windows.h>

#include <QDir>

#include "regularfile.h"

namespace {

// Points into the string's own buffer, so path must stay alive and unchanged while the result is
// used.
const wchar_t* wide(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

Failure unreadable(const QString& path, const QString& why) {
    return {QuorvelError::Kind::FileUnreadable,
            QStringLiteral("cannot read %1: %2").arg(path, why)};
}

}  // namespace

Result<std::optional<QByteArray>> readRegularFile(const QString& path) {
    const QString name = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(wide(name));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = GetLastError();
        // A missing parent folder counts as no file too.
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return unreadable(path, qt_error_string(int(err)));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return unreadable(path, QStringLiteral("a folder"));
    // Shared for deleting too, so that another process's save can replace the
    // file while it is read.
    const HANDLE file = CreateFileW(wide(name), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // The attributes were a link's whose target is missing.
        return unreadable(path, err == ERROR_FILE_NOT_FOUND ? QStringLiteral("dangling link")
                                                            : qt_error_string(int(err)));
    }
    QString failure;
    if (GetFileType(file) != FILE_TYPE_DISK) failure = QStringLiteral("not a regular file");
    QByteArray bytes;
    char buffer[65536];
    while (failure.isEmpty()) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            failure = qt_error_string(int(GetLastError()));
            break;
        }
        // A successful read of zero bytes is the end of the file; an empty file gives empty bytes,
        // not nullopt.
        if (n == 0) break;
        bytes.append(buffer, int(n));
    }
    CloseHandle(file);
    if (!failure.isEmpty()) return unreadable(path, failure);
    return bytes;
}
