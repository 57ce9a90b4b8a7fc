// What the two platforms' atomic writers share: the temporary files' names.
#pragma once

#include <QString>

namespace atomicfile {

// path + ".tmp-" + six random letters or digits; removeLeftTemporaries knows the pattern.
QString temporaryName(const QString& path);

}  // namespace atomicfile
