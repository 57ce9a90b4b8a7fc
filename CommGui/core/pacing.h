// Pauses and random draws of the bulk run, behind small interfaces so that
// tests can record them instead of sleeping.
#pragma once

#include <mutex>
#include <random>

class RunStop;

class Pacer {
public:
    virtual ~Pacer() = default;
    // Sleeps whole seconds; returns false when the run's stop cut the pause short.
    virtual bool sleepSeconds(int seconds, RunStop& stop) = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform draw from lo..hi, both included.
    virtual int uniform(int lo, int hi) = 0;
};

class RealPacer : public Pacer {
public:
    bool sleepSeconds(int seconds, RunStop& stop) override;
};

class SystemRandom : public RandomSource {
public:
    SystemRandom();
    int uniform(int lo, int hi) override;

private:
    std::mutex mutex;
    std::mt19937 engine;
};
