#include "docomment.h"

#include <utility>

#include "quorvelcore.h"
#include "runstop.h"

doComment::doComment(quorvel& platform, QObject* parent)
    : QThread(parent), client(platform), stop(std::make_shared<RunStop>()) {
    // ended reaches the window queued, across threads.
    qRegisterMetaType<RunOutcome>();
}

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
    RunOutcome outcome;
    try {
        outcome = client.doFlashComment1(cname, type, content, stop.get());
    } catch (const std::exception& e) {
        // The run saved what it could; the window is told that it ended.
        outcome.end = RunOutcome::End::PostFailed;
        outcome.reason = QString::fromUtf8(e.what());
    }
    emit ended(outcome);
    emit finish();
}
