// Small fixtures shared by the client's tests: a client wired to an in-process
// simulated platform, or one logged in there, and the support library's folder,
// file and course helpers.
#pragma once

#include <QMetaType>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>

#include "coursefixtures.h"
#include "filebytes.h"
#include "jsontext.h"
#include "quorvelcore.h"
#include "simserver.h"
#include "tempcwd.h"
#include "testlimits.h"

using namespace std::chrono_literals;

// Table rows carry faults.
Q_DECLARE_METATYPE(sim::Fault)

inline const char* const kSiteOrigin = "https://www.quorvel.test";
// Where a post goes: the path the tests count and fail requests by.
inline const char* const kPosts = "/api/common/Directory/addCellActivity";

inline Endpoint endpointOf(const sim::SimServer& server) {
    return Endpoint{server.origin(), kSiteOrigin, "", server.caPem()};
}

// A running simulated platform and a client that talks to it with short time limits.
struct SimClient {
    explicit SimClient(Json fixture) : server(std::move(fixture)) {
        if (!server.start()) qFatal("simulated platform did not start");
        client = std::make_unique<quorvel>(endpointOf(server));
        client->http().setTimeLimits(kTestLimits);
    }
    sim::SimServer server;
    std::unique_ptr<quorvel> client;
};

// What Python's json.dumps prints for the JSON in bytes: the reference for the
// record file. Debian's interpreter, whatever comes first on PATH.
inline QByteArray pythonDumps(const QByteArray& bytes) {
    QProcess py;
    py.start(
        QStringLiteral(PYTHON3),
        {"-c",
         "import json,sys; sys.stdout.write(json.dumps(json.loads(sys.stdin.buffer.read())))"});
    py.write(bytes);
    py.closeWriteChannel();
    // Generous: it answers in milliseconds, on a loaded machine in seconds.
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0)
        return "python3 failed: " + py.readAllStandardError();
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

// The fixture's student ("stu", oneStudent) logged in and the course list
// read, so that file.json in the current folder holds zero counts; the
// platform then forgets those requests and their per-path counts. The run's
// pauses go to pacer instead of the clock. Null, with the failure reported to
// the test, when the login is refused.
inline std::unique_ptr<SimClient> loggedInSim(
    Json fixture, std::shared_ptr<RecordingPacer> pacer = std::make_shared<RecordingPacer>(),
    std::shared_ptr<SeededRandom> random = std::make_shared<SeededRandom>()) {
    auto sim = std::make_unique<SimClient>(std::move(fixture));
    sim->client->setPacing(std::move(pacer), std::move(random));
    if (!QTest::qCompare(sim->client->login("stu", "pw", ""), 1, "login", "1", __FILE__, __LINE__))
        return nullptr;
    sim->client->getCourseList();
    sim->server.clearRequests();
    return sim;
}
