/*
 * Sets the flag under the mutex that waitFor checks it with, so no wake-up falls between check and
 * sleep.
 */
#include "runstop.h"

void RunStop::request() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    wake.notify_all();
}

bool RunStop::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, duration, [this] { return stopped.load(); });
}
