// Measures the client against the in-process simulated platform: the walk of a
// 3000-cell course, the bulk post with pacing at zero, and saves of file.json.
// Prints its figures; the last line is meant for comparing runs.
//   walk_bench --origin URL --ca FILE
// walks the first course of the platform at URL (quorvel-sim serving the same
// course, behind bench/delay_relay.py) and prints "walk_ms W handshakes H".
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <string>

#include "fixtures.h"
#include "log.h"
#include "quorvelcore.h"
#include "simserver.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class NoPauses : public Pacer {
public:
    bool sleepSeconds(int, RunStop&) override { return true; }
};

// Median time of one saveCount on a file holding `counts` counts.
double saveMs(int counts) {
    RecordFile records(QStringLiteral("bench-records.json"));
    const int courses = counts / 4;
    QStringList ids;
    for (int i = 0; i < courses; ++i) ids << QStringLiteral("course-%1").arg(i);
    records.addCourses(QStringLiteral("学生"), ids);
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        records.saveCount(QStringLiteral("学生"), ids[courses / 2], 1 + i % 4, i);
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

// The walk alone, against a platform elsewhere.
int walkRemote(const std::string& origin, const std::string& ca) {
    quorvel client(Endpoint{origin, "https://www.quorvel.test", ca, ""});
    if (client.login("bench", "bench-pass", "") != 1) return 1;
    const long before = client.http().connectionsMade();
    const QString key = client.getCourseList().value(0);
    // The walk asks for the course list again: timed from there, as
    // walk_requests.py times its own.
    const auto start = Clock::now();
    const auto cells = client.parseCellInfo(key);
    const double walkMs = msSince(start);
    if (!cells) return 1;
    std::printf("cells %zu\n", cells->size());
    std::printf("walk_ms %.1f handshakes %ld\n", walkMs, client.http().connectionsMade() - before);
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    Log::setSink([](const QString&) {});  // thousands of lines would measure the terminal
    if (argc == 5 && std::string(argv[1]) == "--origin" && std::string(argv[3]) == "--ca")
        return walkRemote(argv[2], argv[4]);

    sim::SimServer server(sim::largeFixture(20, 10, 15));
    if (!server.start()) return 1;
    quorvel client(Endpoint{server.origin(), server.origin(), "", server.caPem()});
    client.setPacing(std::make_shared<NoPauses>(), std::make_shared<SystemRandom>());
    if (client.login("bench", "bench-pass", "") != 1) return 1;
    const QString key = client.getCourseList().value(0);
    server.clearRequests();

    auto start = Clock::now();
    const auto cells = client.parseCellInfo(key);
    const double walkMs = msSince(start);
    const size_t requests = server.requests().size();
    if (!cells) return 1;

    start = Clock::now();
    const auto done = client.doFlashComment1(key, 1, "");
    const double runMs = msSince(start);
    if (!done.finished()) return 1;
    // The run walks again before posting; take the walk out of the per-post figure.
    const double postMs = (runMs - walkMs) / static_cast<double>(cells->size());

    const double save1k = saveMs(1000), save10k = saveMs(10000), save100k = saveMs(100000);
    const long handshakes = client.http().connectionsMade();

    std::printf("cells %zu\n", cells->size());
    std::printf("walk %.1f ms, %zu requests\n", walkMs, requests);
    std::printf("bulk run %.1f ms, %.3f ms per post (including the save after each)\n", runMs,
                postMs);
    std::printf("save of file.json: 1k counts %.2f ms, 10k %.2f ms, 100k %.2f ms\n", save1k,
                save10k, save100k);
    std::printf("TLS handshakes over the whole session: %ld\n", handshakes);
    std::printf("walk_ms %.1f requests %zu handshakes %ld post_ms %.3f save100k_ms %.2f\n", walkMs,
                requests, handshakes, postMs, save100k);
    return 0;
}
