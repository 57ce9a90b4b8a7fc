// Collects the log's lines while it lives, for tests and fuzz targets.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> state;
};
