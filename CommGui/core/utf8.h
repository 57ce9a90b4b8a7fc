// The platform, the files and the log take text as UTF-8 bytes.
#pragma once

#include <QString>
#include <string>

inline std::string utf8(const QString& s) {
    return s.toStdString();
}
