/*
 * Puts the socket's path inside the lock folder; letComeForward has nothing to do here.
 */
#include "singleinstance_p.h"

namespace singleinstance {

QString serverName(const QString& lockFolder) {
    return lockFolder + QStringLiteral("/instance.socket");
}

void letComeForward(qint64) {}

}  // namespace singleinstance
