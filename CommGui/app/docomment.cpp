#include "docomment.h"

#include <utility>

#include "quorvelcore.h"

doComment::doComment(quorvel& platform, QObject* parent) : QThread(parent), client(platform) {}

void doComment::setInfo(QString course, int activityType, QString text) {
    cname = std::move(course);
    type = activityType;
    content = std::move(text);
}

doComment::~doComment() {
    waitEnded();
}

bool doComment::waitEnded(unsigned long ms) {
    if (!wait(ms)) return false;
    std::lock_guard<std::mutex> lock(body);
    return true;
}

void doComment::run() {
    std::lock_guard<std::mutex> lock(body);
    try {
        client.doFlashComment1(cname, type, content);
    } catch (...) {
        // The run has saved what it could; the window only needs to know it ended.
    }
    emit finish();
}
