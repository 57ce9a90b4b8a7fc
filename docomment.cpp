#include "docomment.h"

#include <utility>

#include "quorvelcore.h"

doComment::doComment(quorvel& client, QObject* parent) : QThread(parent), client(client) {}

void doComment::setInfo(QString cname, int type, QString content) {
    this->cname = std::move(cname);
    this->type = type;
    this->content = std::move(content);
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
