// Small fixtures shared by the client's tests: a temporary working folder and
// a client wired to an in-process simulated platform.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "quorvelcore.h"
#include "simserver.h"

using namespace std::chrono_literals;

inline const char* const kSiteOrigin = "https://www.quorvel.test";

// The test's working folder, where file.json lands; removed afterwards.
class TempCwd {
public:
    TempCwd() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~TempCwd() { QDir::setCurrent(previous); }
    QString path(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

inline Endpoint endpointOf(const sim::SimServer& server) {
    return Endpoint{server.origin(), kSiteOrigin, "", server.caPem()};
}

// A running simulated platform and a client that talks to it with short time limits.
struct SimClient {
    explicit SimClient(Json fixture) : server(std::move(fixture)) {
        if (!server.start()) qFatal("simulated platform did not start");
        client = std::make_unique<quorvel>(endpointOf(server));
        client->http().setTimeLimits({1000ms, 1500ms});
    }
    sim::SimServer server;
    std::unique_ptr<quorvel> client;
};

// A course of one module and one topic holding cells plain cells x1..xN.
inline Json plainCourse(const std::string& id, const std::string& name, int cells) {
    Json list = Json::array();
    for (int i = 1; i <= cells; ++i)
        list.push_back(
            {{"Id", "x" + std::to_string(i)}, {"categoryName", "视频"}, {"cellName", "节"}});
    Json course = {{"courseOpenId", id},
                   {"openClassId", "k-" + id},
                   {"courseName", name},
                   {"termName", "T"},
                   {"assistTeacherName", "师"}};
    course["modules"] = {{{"id", "m1"}, {"topics", {{{"id", "t1"}, {"cells", list}}}}}};
    return course;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What Python's json.dumps prints for the JSON in bytes: the reference for the record file.
inline QByteArray pythonDumps(const QByteArray& bytes) {
    QProcess py;
    py.start(
        "python3",
        {"-c",
         "import json,sys; sys.stdout.write(json.dumps(json.loads(sys.stdin.buffer.read())))"});
    py.waitForStarted();
    py.write(bytes);
    py.closeWriteChannel();
    py.waitForFinished();
    return py.readAllStandardOutput();
}

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Records the pauses it is asked for instead of sleeping; a hook may act at a pause.
class RecordingPacer : public Pacer {
public:
    bool sleepSeconds(int seconds, RunStop& stop) override {
        pauses.push_back(seconds);
        if (onPause) onPause(static_cast<int>(pauses.size()));
        return !stop.requested();
    }

    std::vector<int> pauses;
    std::function<void(int pause)> onPause;  // 1-based index of the pause
};

// Deterministic uniform draws from a fixed seed; remembers each range asked for.
class SeededRandom : public RandomSource {
public:
    int uniform(int lo, int hi) override {
        ranges.emplace_back(lo, hi);
        return std::uniform_int_distribution<int>(lo, hi)(engine);
    }
    std::vector<std::pair<int, int>> ranges;

private:
    std::mt19937 engine{20261218};
};
