/*
 * Turns pauses into waits on the run's stop, and serves random draws from one engine under a
 * mutex.
 */
#include "pacing.h"

#include <chrono>

#include "runstop.h"

bool RealPacer::sleepSeconds(int seconds, RunStop& stop) {
    return stop.waitFor(std::chrono::seconds(seconds));
}

SystemRandom::SystemRandom() : engine(std::random_device{}()) {}

int SystemRandom::uniform(int lo, int hi) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::uniform_int_distribution<int>(lo, hi)(engine);
}
