// Pauses and random draws of the bulk run, behind small interfaces so that
// tests can record them instead of sleeping.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

class Pacer {
public:
    virtual ~Pacer() = default;
    // Sleeps whole seconds; returns false when a stop cut the pause short.
    virtual bool sleepSeconds(int seconds) = 0;
    // Wakes a pause in progress and makes later pauses return at once.
    virtual void stop() = 0;
    // Allows pauses again (a new run).
    virtual void reset() = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform draw from lo..hi, both included.
    virtual int uniform(int lo, int hi) = 0;
};

class RealPacer : public Pacer {
public:
    bool sleepSeconds(int seconds) override;
    void stop() override;
    void reset() override;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
};

class SystemRandom : public RandomSource {
public:
    SystemRandom();
    int uniform(int lo, int hi) override;

private:
    std::mutex mutex;
    std::mt19937 engine;
};
