// Helpers of the tests that run the real window through a whole run: pauses
// the test holds and releases, draws safe from the worker thread, and the
// program wired to them.
#pragma once

#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "pacing.h"
#include "runstop.h"
#include "testsupport.h"
#include "windowsupport.h"

// Pauses return at once, except that pause number blockAt waits until
// released or stopped; safe to use from the worker thread.
class GatePacer : public Pacer {
public:
    explicit GatePacer(int blockingPause = 0) : blockAt(blockingPause) {}
    bool sleepSeconds(int wanted, RunStop& stop) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            asked.push_back(wanted);
            changed.notify_all();
            if (count != blockAt) return !stop.requested();
        }
        while (!isReleased() && stop.waitFor(std::chrono::milliseconds(5))) {
        }
        return !stop.requested();
    }
    bool isReleased() {
        std::lock_guard<std::mutex> lock(mutex);
        return released;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    int pauses() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    // Seconds of the first n pauses.
    int secondsAsked(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::accumulate(asked.begin(), asked.begin() + std::min<size_t>(n, asked.size()), 0);
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int blockAt;
    int count = 0;
    std::vector<int> asked;
    bool released = false;
};

// Uniform draws, safe from any thread.
class LockedRandom : public RandomSource {
public:
    int uniform(int lo, int hi) override {
        std::lock_guard<std::mutex> lock(mutex);
        return inner.uniform(lo, hi);
    }

private:
    std::mutex mutex;
    SeededRandom inner;
};

// The program with pauses the test holds and releases.
struct RunApp : App {
    RunApp(const Endpoint& endpoint, CredentialStore& store, std::shared_ptr<GatePacer> gate)
        : App(endpoint, store), pacer(std::move(gate)) {
        client.setPacing(pacer, std::make_shared<LockedRandom>());
    }
    ~RunApp() {
        pacer->release();
        worker.wait();
    }
    void login(const QString& name) {
        ui.lineEdit->setText(name);
        ui.lineEdit_2->setText("pw");
        BoxAnswerer yes;
        ui.pushButton->click();
    }
    void start(const QString& course) {
        ui.comboBox->setCurrentText(course);
        ui.pushButton_2->click();
    }
    bool close(QMessageBox::StandardButton answer) {
        BoxAnswerer boxes(answer);
        return ui.close();
    }
    bool idle() const { return ui.pushButton->isEnabled() && ui.pushButton_2->isEnabled(); }

    std::shared_ptr<GatePacer> pacer;
};
