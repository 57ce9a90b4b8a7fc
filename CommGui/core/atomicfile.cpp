#include "atomicfile.h"

#include <QSaveFile>

#include "error.h"

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw QuorvelError("cannot write " + path.toStdString() + ": " +
                           file.errorString().toStdString());
}
