// The estimate of a run's time left, from the pauses it has taken so far.
#pragma once

// The pauses taken per cell since the run's first post (each a whole cycle,
// from one post to the next), for each cell still to post: firstCount and
// firstPauseSeconds at the first post, count and pauseSeconds now. The first
// post alone has no whole cycle behind it: -1, no estimate yet.
int estimateSecondsLeft(int firstCount, int firstPauseSeconds, int count, int pauseSeconds,
                        int total);
