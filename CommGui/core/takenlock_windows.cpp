#include <QFileInfo>

#include "takenlock.h"

bool leftEmpty(const QString& path) {
    // A live holder shares its file for reading only: removing it fails then.
    const QFileInfo info(path);
    return info.exists() && info.size() == 0;
}
