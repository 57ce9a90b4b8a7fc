/*
 * Runs one bulk comment job on a worker thread. setInfo stores the inputs and a fresh stop before
 * the thread starts. run hands them to the client, stores the outcome and then emits finish, so
 * its slot can read lastOutcome.
 */
#include "docomment.h"

#include <utility>

#include "quorvelcore.h"
#include "runstop.h"
#include "sleepinhibitor.h"

doComment::doComment(quorvel& platform, QObject* parent)
    : QThread(parent),
      client(platform),
      stop(std::make_shared<RunStop>()),
      outcome(std::make_unique<RunOutcome>()) {}

RunOutcome doComment::lastOutcome() const {
    std::lock_guard<std::mutex> lock(outcomeMutex);
    return *outcome;
}

// Call only while no run is in progress: run reads these members without a lock.
void doComment::setInfo(QString course, int activityType, QString text) {
    cname = std::move(course);
    type = activityType;
    content = std::move(text);
    stop = std::make_shared<RunStop>();
}

doComment::~doComment() {
    stop->request();
    waitEnded();
}

bool doComment::waitEnded(unsigned long ms) {
    // Returning here keeps a timed-out caller from blocking on body, which run may still hold.
    if (!wait(ms)) return false;
    std::lock_guard<std::mutex> lock(body);
    return true;
}

bool doComment::stopAndWait(std::chrono::milliseconds limit) {
    stop->request();
    return waitEnded(static_cast<unsigned long>(limit.count()));
}

void doComment::run() {
    std::lock_guard<std::mutex> lock(body);
    RunOutcome ended;
    {
        // Awake for the run and only for it, however it ends.
        const SleepInhibitor awake;
        try {
            ended = client.doFlashComment1(cname, type, content, stop.get());
        } catch (const std::exception& e) {
            // The run saved what it could; the window is told that it ended.
            ended.end = RunOutcome::End::PostFailed;
            ended.reason = QString::fromUtf8(e.what());
        }
    }
    {
        // Released before finish is emitted, so a directly connected slot can call lastOutcome
        // without deadlock.
        std::lock_guard<std::mutex> keep(outcomeMutex);
        *outcome = ended;
    }
    emit finish();
}
