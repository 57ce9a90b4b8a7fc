/*
 * Gathers log lines through a sink into a mutex-guarded list, as lines may come from several
 * threads.
 */
#include "logcapture.h"

#include <mutex>

#include "log.h"

struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : state(std::make_shared<State>()) {
    // The sink holds only a weak pointer, so a call that outlives the capture drops its line.
    std::weak_ptr<State> weak = state;
    Log::setSink([weak](const QString& text) {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->lines << text;
        }
    });
}

LogCapture::~LogCapture() {
    Log::setSink(nullptr);
}

QStringList LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Copied under the lock, so the caller's list stays put while logging goes on.
    return state->lines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->lines.clear();
}
