#include <windows.h>

#include <QDir>
#include <QThread>
#include <algorithm>
#include <string>

#include "atomicfile.h"
#include "atomicfile_p.h"
#include "error.h"
#include "utf8.h"

// Win32 calls with wide names: the ANSI ones cannot name every folder a
// Chinese user has. A file made here takes its folder's access list; in the
// user's own profile only the user (and the administrators) may read it.
namespace {

const wchar_t* wide(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

[[noreturn]] void fail(const QString& path, const char* step, DWORD err) {
    throw QuorvelError(
        QuorvelError::Kind::SaveFailed,
        "cannot " + std::string(step) + " " + utf8(path) + ": " + utf8(qt_error_string(int(err))));
}

HANDLE createTemporary(const QString& path, QString& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QDir::toNativeSeparators(atomicfile::temporaryName(path));
        const HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS)
            fail(path, "create a temporary file for", GetLastError());
    }
    fail(path, "create a temporary file for", ERROR_FILE_EXISTS);
}

bool writeAll(HANDLE file, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qint64>(left, 1 << 30));
        if (!WriteFile(file, at, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        at += written;
        left -= written;
    }
    return true;
}

// A virus scanner or an indexer may hold the old file open for a moment.
bool replace(const QString& temporary, const QString& target) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wide(temporary), wide(target),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD err = GetLastError();
        if (attempt == 20 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION))
            return false;
        QThread::msleep(25);
    }
}

}  // namespace

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QString temporary;
    const HANDLE file = createTemporary(path, temporary);
    const char* step = nullptr;
    if (!writeAll(file, bytes))
        step = "write";
    else if (!FlushFileBuffers(file))
        step = "sync";
    DWORD err = step ? GetLastError() : 0;
    if (!CloseHandle(file) && !step) {
        step = "close";
        err = GetLastError();
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    if (!step && !replace(temporary, QDir::toNativeSeparators(path))) {
        step = "rename the temporary file over";
        err = GetLastError();
    }
    if (step) {
        DeleteFileW(wide(temporary));
        fail(path, step, err);
    }
}
