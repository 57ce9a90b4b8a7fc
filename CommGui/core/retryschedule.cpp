/*
 * Picks the shorter of the retry's own wait and the whole seconds left before the limit.
 */
#include "retryschedule.h"

#include <algorithm>

int RetrySchedule::waitBefore(int retry, std::chrono::milliseconds elapsed) const {
    if (waits.empty() || retry < 1 || second.count() <= 0) return 0;
    const size_t at = std::min(static_cast<size_t>(retry - 1), waits.size() - 1);
    const auto left = second * limitSeconds - elapsed;
    // Whole seconds only: the status line counts them down.
    const int secondsLeft = left.count() > 0 ? static_cast<int>(left / second) : 0;
    // By default, retry 7 after 570 s: step 60, but 30 s left of 600, so 30.
    return std::max(0, std::min(waits[at], secondsLeft));
}
