/*
 * Switches the whole process's working folder, so instances must nest.
 */
#include "tempcwd.h"

#include <QDir>

TempCwd::TempCwd() : previous(QDir::currentPath()) {
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) qFatal("cannot enter a temporary folder");
}

TempCwd::~TempCwd() {
    // Runs before dir's destructor deletes the folder.
    QDir::setCurrent(previous);
}
