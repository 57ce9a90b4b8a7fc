// The one client through which everything reaches the course platform.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "coursetree.h"
#include "error.h"
#include "httpsession.h"
#include "json.h"
#include "pacing.h"
#include "recordfile.h"
#include "retryingcall.h"
#include "retryschedule.h"
#include "runkey.h"
#include "runoutcome.h"
#include "runstop.h"

class quorvel : public QObject {
    Q_OBJECT

public:
    // Talks to the platform named by the build settings.
    quorvel();
    // Talks to the given endpoint (tests, the simulated platform).
    explicit quorvel(const Endpoint& endpoint);
    ~quorvel() override;

    // 1 on success; otherwise -2, -1, -16 or 0 (the result the window acts
    // on), and for 0 *failure (when given) says what went wrong.
    int login(const QString& username, const QString& password, const QString& code,
              std::optional<QuorvelError>* failure = nullptr);

    course_info_list getAllCourseOpenId();
    QStringList getCourseList();
    Json getLastRec();
    // Writes finishedCourseNum under the client's current fields. Kept as the
    // plain form of the save; the program saves with saveRunRec, since a login
    // after a run may have changed those fields.
    void saveCurrRec();

    Json getAllModelInfo(const QString& Cname);
    std::vector<Json> getAllTopicInfo(const QString& Cname);
    std::vector<Json> getAllCellInfo(const QString& Cname);
    // Nothing when the walk failed (the run's only need is whether it has the
    // cells); then *failure (when given) says why.
    std::optional<cells_order_list> parseCellInfo(const QString& Cname,
                                                  std::optional<QuorvelError>* failure = nullptr);

    // Posts on the course the walk selected, under the client's fields.
    void addCellActivity(const QString& cellId, int activityType, const QString& content);
    // The bulk run. A request on stop (made by the caller before the run)
    // cuts a pause short and aborts a request in flight; a post whose reply
    // never came is not counted. Without one, the run cannot be stopped.
    RunOutcome doFlashComment1(const QString& cname, int c_type, const QString& content,
                               RunStop* stop = nullptr);

    // Pauses and random draws of the bulk run; the default ones are real.
    void setPacing(std::shared_ptr<Pacer> pacer, std::shared_ptr<RandomSource> random);
    // When a run's requests that failed on the way are retried.
    void setRetry(RetrySchedule schedule);
    // Writes finishedCourseNum under the account, course and type of the last
    // bulk run that walked its course; throws on failure.
    void saveRunRec();

    HttpSession& http() { return session; }
    RecordFile& recordFile() { return records; }

    QString username;
    QString courseOpenId;
    QString openClassId;
    int totalCourseNum = 0;
    std::atomic<int> finishedCourseNum{0};
    int c_type = 0;

signals:
    void total(int num);
    void curr(int num);
    // The cells of the course already done before this run, right after total.
    void resumed(int count);
    // Right after each curr: the count and the seconds of pauses the run had
    // taken by then, for an estimate of the time left.
    void paced(int count, int pauseSeconds);
    // During a run, each second of a wait before a retry of a request: the
    // seconds left (0 when the retry is made) and the number of that retry.
    void retrying(int seconds, int retry);
    // A listing found file.json unparsable and kept its content at path: the
    // counts start again from nothing.
    void recordsSetAside(const QString& path);

private:
    // The course a walk reads, selected from the catalogue by its key.
    course_info selectCourse(const QString& Cname);
    Json modulesOf(const course_info& course);
    std::vector<Json> topicsOf(const course_info& course, const Json& modules);
    // Asks for each topic's cell list, in order, and hands it to take.
    void cellsOf(const course_info& course, const std::vector<Json>& groups,
                 const std::function<void(const Json& cellList, const Json& topic)>& take);

    Json call(const char* path, const FormFields& fields = {});
    // During a run its calls retry as their mode allows; outside one the user
    // waits at the window: one try, the shorter limit.
    std::string send(const char* path, const FormFields& fields, SendMode mode);
    // Reads that do not depend on each other, sent together; as send.
    std::vector<HttpSession::Answer> sendAll(const char* path,
                                             const std::vector<FormFields>& forms);
    void postActivity(const RunKey& course, const QString& cellId, const QString& content);
    void postCells(const RunKey& key, const cells_order_list& cells, const QString& content,
                   RunOutcome& result);
    void saveProgress(const RunKey& key);
    // A pause of the bulk run, counted; false when the run's stop cut it short.
    bool pause(int seconds);
    // The same, ending the run with an Aborted error when it was cut short.
    void pauseOrStop(int seconds);

    HttpSession session;
    RecordFile records;
    std::shared_ptr<Pacer> pacer;
    std::shared_ptr<RandomSource> random;
    RetrySchedule retry;
    // Only while a bulk run is under way, and only in its thread.
    std::optional<RetryingCall> running;
    std::atomic<int> pausedSeconds{0};
    // The last walked run's key: written by the run's thread, read by the
    // close handler's save from the window's thread.
    mutable std::mutex runMutex;
    RunKey run;
};
