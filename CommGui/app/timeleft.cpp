/*
 * Extrapolates the time left from the average pause per completed cycle, multiplying in 64 bits
 * before the division truncates.
 */
#include "timeleft.h"

#include <cstdint>

int estimateSecondsLeft(int firstCount, int firstPauseSeconds, int count, int pauseSeconds,
                        int total) {
    const int cycles = count - firstCount;
    if (cycles <= 0) return -1;
    return static_cast<int>(static_cast<std::int64_t>(pauseSeconds - firstPauseSeconds) *
                            (total - count) / cycles);
}
