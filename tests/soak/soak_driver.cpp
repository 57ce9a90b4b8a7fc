// soak_driver: one bulk run of the real client against a quorvel-sim process,
// as the window does it (log in, list the courses, run), with every pause
// shortened to a few milliseconds. crash_soak.py kills it at random moments.
//
//   soak_driver --origin URL --ca FILE --user NAME --course KEY --type N
//               [--ms-per-second N] [--seed N] [--memory yes] [--gate FILE]
// With --memory yes it prints "memory idle=K peak=K after=K" at the end: the
// resident KiB after the listing, the process's peak and the resident KiB
// after the run. With --gate FILE the run waits after its first cell's save
// until FILE exists.
// The password comes from $BRISVANE_SOAK_PASSWORD. file.json is the one in the
// working folder. Exit status: 0 the run ended, 3 login refused, 4 the run
// failed (its reason on standard error), 2 bad arguments.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "quorvelcore.h"

namespace {

// Sleeps msPerSecond milliseconds for each second the run asks for. With a
// gate, the pause after the first cell's save also waits until that file
// exists: a test then knows the run is part-way while something else happens.
class ShortPacer : public Pacer {
public:
    ShortPacer(int msPerSecond, std::string gateFile)
        : unit(msPerSecond), gate(std::move(gateFile)) {}
    bool sleepSeconds(int seconds, RunStop& stop) override {
        if (++pauses == kAfterFirstSave && !gate.empty() && !waitForGate(stop)) return false;
        return stop.waitFor(unit * seconds);
    }

private:
    // The pauses of a cell: before its post, after it, after its save.
    static constexpr int kAfterFirstSave = 3;
    // Far beyond any test's wait; a gate never opened stops the run, saying so.
    static constexpr std::chrono::seconds kGateLimit{120};

    bool waitForGate(RunStop& stop) {
        const auto end = std::chrono::steady_clock::now() + kGateLimit;
        while (!QFile::exists(QString::fromStdString(gate))) {
            if (std::chrono::steady_clock::now() >= end) {
                std::fprintf(stderr, "soak_driver: %s did not appear within %lld s\n", gate.c_str(),
                             static_cast<long long>(kGateLimit.count()));
                return false;
            }
            if (!stop.waitFor(std::chrono::milliseconds(10))) return false;
        }
        return true;
    }

    std::chrono::milliseconds unit;
    std::string gate;
    int pauses = 0;
};

class SeededDraws : public RandomSource {
public:
    explicit SeededDraws(unsigned seed) : engine(seed) {}
    int uniform(int lo, int hi) override {
        std::lock_guard<std::mutex> lock(mutex);
        return std::uniform_int_distribution<int>(lo, hi)(engine);
    }

private:
    std::mutex mutex;
    std::mt19937 engine;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "soak_driver: %s\nusage: soak_driver --origin URL --ca FILE --user NAME "
                 "--course KEY --type N [--ms-per-second N] [--seed N] [--memory yes] "
                 "[--gate FILE]\n",
                 why);
    return 2;
}

long peakKiB() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return self.ru_maxrss;
}

long residentKiB() {
    long size = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const bool read = std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string origin, caFile, user, course, gate;
    int type = 0, msPerSecond = 2;
    unsigned seed = 1;
    bool memory = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value");
        const char* value = argv[++i];
        if (arg == "--origin")
            origin = value;
        else if (arg == "--ca")
            caFile = value;
        else if (arg == "--user")
            user = value;
        else if (arg == "--course")
            course = value;
        else if (arg == "--type")
            type = std::atoi(value);
        else if (arg == "--ms-per-second")
            msPerSecond = std::atoi(value);
        else if (arg == "--memory")
            memory = std::string(value) == "yes";
        else if (arg == "--gate")
            gate = value;
        else if (arg == "--seed")
            seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else
            return usage("unknown argument");
    }
    const char* password = std::getenv("BRISVANE_SOAK_PASSWORD");
    if (origin.empty() || caFile.empty() || user.empty() || course.empty() || type < 1 ||
        type > 4 || msPerSecond < 0 || !password)
        return usage("incomplete arguments");

    quorvel client(Endpoint{origin, "https://www.quorvel.test", caFile, ""});
    client.http().setTimeLimits(
        {std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)});
    client.setPacing(std::make_shared<ShortPacer>(msPerSecond, gate),
                     std::make_shared<SeededDraws>(seed));

    if (client.login(QString::fromStdString(user), QString::fromUtf8(password), QString()) != 1)
        return 3;
    try {
        client.getCourseList();  // the window lists the courses before a run
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_driver: listing failed: %s\n", e.what());
        return 4;
    }
    const long idle = residentKiB();
    const RunOutcome ran = client.doFlashComment1(QString::fromStdString(course), type, QString());
    if (memory) std::printf("memory idle=%ld peak=%ld after=%ld\n", idle, peakKiB(), residentKiB());
    if (!ran.finished())
        std::fprintf(stderr, "soak_driver: the run stopped: %s\n", ran.reason.toUtf8().constData());
    return ran.finished() ? 0 : 4;
}
