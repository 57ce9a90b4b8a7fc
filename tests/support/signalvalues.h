// The first argument of every emission a spy saw. Header only: the tests that
// spy on signals link Qt Test themselves, the fuzz targets do not.
#pragma once

#include <QList>
#include <QSignalSpy>

inline QList<int> values(const QSignalSpy& spy) {
    QList<int> out;
    for (const auto& args : spy) out << args.at(0).toInt();
    return out;
}
