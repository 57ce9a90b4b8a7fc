// When a request that could not reach the platform is tried again, and for how
// long in all, so that a run rides out a short outage instead of stopping.
#pragma once

#include <chrono>
#include <vector>

struct RetrySchedule {
    // Seconds before each retry, in order; the last one repeats.
    std::vector<int> waits{5, 10, 20, 40, 60};
    // No retry begins later than this many seconds after the request's first try.
    int limitSeconds = 600;
    // How long one of those seconds lasts: tests shorten it.
    std::chrono::milliseconds second{1000};

    // The wait before retry number `retry` (1-based) when `elapsed` has
    // passed since the request's first try; 0: the limit is reached, give up.
    int waitBefore(int retry, std::chrono::milliseconds elapsed) const;
};
