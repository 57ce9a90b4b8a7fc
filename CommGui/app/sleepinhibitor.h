// Keeps the computer from sleeping while it lives: a run of a large course
// takes hours, and a laptop that suspends after its idle time ends it. Made
// and ended in the thread that runs the bulk run, which it never holds up
// (Linux asks for the lock in a thread of its own); one file per platform.
#pragma once

#include <memory>

class SleepInhibitor {
public:
    // Returns at once. Where the system offers no way, says so in the log and
    // holds nothing.
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held;
};
