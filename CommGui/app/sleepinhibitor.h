// Keeps the computer from sleeping while it lives: a run of a large course
// takes hours, and a laptop that suspends after its idle time ends it. Taken
// and given back in the thread that runs the bulk run; one file per platform.
#pragma once

#include <memory>

class SleepInhibitor {
public:
    // Where the system offers no way, says so in the log and holds nothing.
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held;
};
