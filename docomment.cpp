#include "docomment.h"

#include <utility>

doComment::doComment(quorvel& client, QObject* parent) : QThread(parent), client(client) {}

void doComment::setInfo(QString cname, int type, QString content) {
    this->cname = std::move(cname);
    this->type = type;
    this->content = std::move(content);
}

// The bulk run comes with the run panel.
void doComment::run() {}
