// Cost of one save of file.json (lock, read, change one count, write
// atomically) against the number of counts the file holds, and of the lock alone.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "filelock.h"
#include "recordfile.h"

namespace {

void saveCount(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.json"));
    RecordFile records(path);
    const int courses = static_cast<int>(state.range(0)) / 4;
    QStringList ids;
    for (int i = 0; i < courses; ++i) ids << QStringLiteral("course-%1").arg(i);
    records.addCourses(QStringLiteral("学生"), ids);
    int n = 0;
    for (auto _ : state) {
        ++n;
        records.saveCount(QStringLiteral("学生"), ids[courses / 2], 1 + n % 4, n);
    }
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(path).size());
}

// A file changed by someone else has to be parsed again: the cold path.
void readChangedFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.json"));
    QStringList ids;
    for (int i = 0; i < state.range(0) / 4; ++i) ids << QStringLiteral("course-%1").arg(i);
    RecordFile(path).addCourses(QStringLiteral("学生"), ids);
    for (auto _ : state) benchmark::DoNotOptimize(RecordFile(path).read());
}

// Taking and giving back file.json.lock, which every save does once.
void lockAcross(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.json"));
    for (auto _ : state) {
        const FileLock lock(path);
    }
}

}  // namespace

BENCHMARK(lockAcross)->Unit(benchmark::kMicrosecond);
BENCHMARK(saveCount)->Arg(1000)->Arg(2000)->Arg(10000)->Arg(20000)->Arg(100000)->Arg(200000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(readChangedFile)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
