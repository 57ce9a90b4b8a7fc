// The worker thread of a bulk run; one for the whole process, started anew
// for every run.
#pragma once

#include <QString>
#include <QThread>
#include <climits>
#include <mutex>

class quorvel;

class doComment : public QThread {
    Q_OBJECT

public:
    explicit doComment(quorvel& platform, QObject* parent = nullptr);
    // Waits for a run in progress: the thread must never outlive its object.
    ~doComment() override;
    // wait(), after which the body's last writes are visibly done (see body).
    bool waitEnded(unsigned long ms = ULONG_MAX);

    // The inputs of the next run.
    void setInfo(QString course, int activityType, QString text);

signals:
    void finish();

protected:
    void run() override;

private:
    // Held for the whole body, finish included. Qt's own wait() synchronises
    // through futexes that ThreadSanitizer cannot see; taking this after it
    // makes the end of the body visibly happen before what follows.
    std::mutex body;
    quorvel& client;
    QString cname;
    int type = 1;
    QString content;
};
