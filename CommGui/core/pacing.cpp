#include "pacing.h"

#include <chrono>

bool RealPacer::sleepSeconds(int seconds) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopped; });
}

void RealPacer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    wake.notify_all();
}

void RealPacer::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    stopped = false;
}

SystemRandom::SystemRandom() : engine(std::random_device{}()) {}

int SystemRandom::uniform(int lo, int hi) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::uniform_int_distribution<int>(lo, hi)(engine);
}
