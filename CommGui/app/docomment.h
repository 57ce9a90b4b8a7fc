// The worker thread of a bulk run; one for the whole process, started anew
// for every run.
#pragma once

#include <QString>
#include <QThread>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>

class quorvel;
class RunStop;
struct RunOutcome;

class doComment : public QThread {
    Q_OBJECT

public:
    explicit doComment(quorvel& platform, QObject* parent = nullptr);
    // Stops and waits for a run in progress: the thread must never outlive its object.
    ~doComment() override;
    // wait(), after which the body's last writes are visibly done (see body).
    bool waitEnded(unsigned long ms = ULONG_MAX);

    // The inputs of the next run, and its stop, made here so that a stop
    // asked for at any moment after this reaches that run.
    void setInfo(QString course, int activityType, QString text);
    // Stops the run that is starting or running; it ends after the cell in
    // flight, within about a second. False when it had not ended within limit.
    bool stopAndWait(std::chrono::milliseconds limit);

    // How the last run ended; read by the slot of finish.
    RunOutcome lastOutcome() const;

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
    std::shared_ptr<RunStop> stop;
    // Set before finish; a mutex that ThreadSanitizer sees hands it over.
    mutable std::mutex outcomeMutex;
    std::unique_ptr<RunOutcome> outcome;
};
