// The stop of one bulk run. Whoever starts the run makes it before the run
// starts, so that a request made at any moment stops that very run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class RunStop {
public:
    // From any thread; wakes a pause in progress.
    void request();
    bool requested() const { return stopped; }
    // Waits up to duration; false when a stop cut the wait short (or had come before it).
    bool waitFor(std::chrono::milliseconds duration);

private:
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable wake;
};
