// A temporary working folder for one test, where the files the program writes
// beside itself land; removed afterwards.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TempCwd {
public:
    TempCwd();
    ~TempCwd();
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    QString path(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};
