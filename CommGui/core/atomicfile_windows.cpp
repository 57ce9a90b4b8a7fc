#include <windows.h>

#include <QDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <string>

#include "atomicfile.h"
#include "atomicfile_p.h"
#include "error.h"
#include "log.h"
#include "utf8.h"

// Win32 calls with wide names: the ANSI ones cannot name every folder a
// Chinese user has. A file made here takes its folder's access list; in the
// user's own profile only the user (and the administrators) may read it.
namespace {

using namespace std::chrono_literals;

const QString kCreate = QStringLiteral("无法为 %1 创建临时文件");

// A virus scanner, a backup or a sync tool holds a file open for seconds
// without letting it be replaced; a count already posted is worth waiting
// for, rather than stopping the run and posting that cell again next time.
constexpr auto kHeldFor = 30s;
// Said in the log once a wait has taken this long: a scanner's glance is not news.
constexpr auto kSayAfter = 1s;

const wchar_t* wide(const QString& path) {
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

// what: what could not be done, as the status line says it, with %1 for the
// file; the system's reason follows, in the user's language.
[[noreturn]] void fail(const QString& path, const QString& what, DWORD err) {
    throw QuorvelError(QuorvelError::Kind::SaveFailed,
                       utf8(what.arg(path) + QStringLiteral("：") + qt_error_string(int(err))));
}

HANDLE createTemporary(const QString& path, QString& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QDir::toNativeSeparators(atomicfile::temporaryName(path));
        const HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS) fail(path, kCreate, GetLastError());
    }
    fail(path, kCreate, ERROR_FILE_EXISTS);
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

// Renames temporary over target; 0, or why not. Tries again while another
// process holds target, after 25 ms and then twice as long each time, up to
// a second, for about kHeldFor in all.
DWORD replace(const QString& temporary, const QString& target) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds pause = 25ms;
    bool said = false;
    for (;;) {
        if (MoveFileExW(wide(temporary), wide(target),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            if (said) Log::line(QStringLiteral("%1 已保存：它刚才被另一个程序占用").arg(target));
            return 0;
        }
        const DWORD err = GetLastError();
        const auto waited = std::chrono::steady_clock::now() - start;
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || waited >= kHeldFor)
            return err;
        if (!said && waited >= kSayAfter) {
            Log::line(QStringLiteral("%1 被另一个程序占用（可能是杀毒、备份或同步软件），"
                                     "正在重试保存，最多 %2 秒")
                          .arg(target)
                          .arg(std::chrono::seconds(kHeldFor).count()));
            said = true;
        }
        QThread::msleep(static_cast<unsigned long>(pause.count()));
        pause = std::min<std::chrono::milliseconds>(pause * 2, 1s);
    }
}

}  // namespace

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QString temporary;
    const HANDLE file = createTemporary(path, temporary);
    QString what;
    if (!writeAll(file, bytes))
        what = QStringLiteral("无法写入 %1");
    else if (!FlushFileBuffers(file))
        what = QStringLiteral("无法将 %1 写入磁盘");
    DWORD err = what.isEmpty() ? 0 : GetLastError();
    if (!CloseHandle(file) && what.isEmpty()) {
        what = QStringLiteral("无法关闭 %1 的临时文件");
        err = GetLastError();
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    if (what.isEmpty() && (err = replace(temporary, QDir::toNativeSeparators(path))) != 0) {
        what = QStringLiteral("无法用临时文件替换 %1");
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
            what += QStringLiteral("（已重试 %1 秒）").arg(std::chrono::seconds(kHeldFor).count());
    }
    if (!what.isEmpty()) {
        DeleteFileW(wide(temporary));
        fail(path, what, err);
    }
}
