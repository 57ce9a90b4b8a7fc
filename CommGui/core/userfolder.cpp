/*
 * Picks a base folder by system, makes the program's own folder in it and returns its path; either
 * step can fail, and the failure is returned, not thrown.
 */
#include "userfolder.h"

#include <QDir>
#include <QStandardPaths>

Result<QString> userLockFolder() {
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
    // Empty when $XDG_RUNTIME_DIR names no folder of this user's alone.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    if (base.isEmpty())
        return Failure{QuorvelError::Kind::SaveFailed,
                       QStringLiteral("没有可用的运行时文件夹（XDG_RUNTIME_DIR）")};
    const QString folder = base + QStringLiteral("/brisvane");
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return Failure{QuorvelError::Kind::SaveFailed,
                       QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(folder))};
    return folder;
}
