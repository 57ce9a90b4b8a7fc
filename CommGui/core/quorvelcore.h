// The one client through which everything reaches the course platform.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "error.h"
#include "httpsession.h"
#include "pacing.h"
#include "recordfile.h"
#include "retryschedule.h"
#include "runstop.h"

// One listed course, each member as text.
struct course_info {
    QString courseName;
    QString courseOpenId;
    QString openClassId;
    QString termName;
    QString assistTeacherName;
};

// Course key -> course, in first-insertion order.
using course_info_list = std::vector<std::pair<QString, course_info>>;

// One leaf cell of a course.
struct cell_info {
    QString Id;
    QString categoryName;
    QString cellName;
    QString modelId;
};
using cells_order_list = std::vector<cell_info>;

// The account, course and activity type that a processed count belongs to.
struct RunKey {
    QString username;
    QString courseOpenId;
    int c_type = 0;
};

// How a bulk run ended, for the window to say so.
struct RunOutcome {
    enum class End {
        Finished,           // every cell posted, or skipped as done before
        WalkFailed,         // the course could not be read
        PostFailed,         // a post failed at the transport or its reply was not readable
        Refused,            // the platform refused a post; reason holds its message
        SaveFailed,         // the count could not be saved
        RecordsUnreadable,  // the record file exists but cannot be read
        RunningElsewhere,   // another process posts the same account, course and kind
        Stopped,            // a stop was requested
    };
    End end = End::Finished;
    int total = 0;    // cells of the course; 0 when the walk failed
    int skipped = 0;  // cells done before the run, by the stored count
    int count = 0;    // processed count at the end
    int saved = 0;    // the count file.json holds for the run at the end
    // Why it did not finish: the kind and the words of the error, or the platform's.
    QuorvelError::Kind failure = QuorvelError::Kind::NotThePlatform;
    QString reason;

    bool finished() const { return end == End::Finished; }
    // A post went out and its reply never came: the platform may have made it.
    bool postUnknown() const {
        return end == End::PostFailed && (failure == QuorvelError::Kind::TimedOut ||
                                          failure == QuorvelError::Kind::NoConnection);
    }
};

class quorvel : public QObject {
    Q_OBJECT

public:
    // Talks to the platform named by the build settings.
    quorvel();
    // Talks to the given endpoint (tests, the simulated platform).
    explicit quorvel(const Endpoint& endpoint);
    ~quorvel() override;

    // 1 on success; otherwise -2, -1, -16 or 0, and for 0 *failure (when
    // given) says what went wrong.
    int login(const QString& username, const QString& password, const QString& code,
              std::optional<QuorvelError>* failure = nullptr);

    course_info_list getAllCourseOpenId();
    QStringList getCourseList();
    Json getLastRec();
    void saveCurrRec();

    Json getAllModelInfo(const QString& Cname);
    std::vector<Json> getAllTopicInfo(const QString& Cname);
    std::vector<Json> getAllCellInfo(const QString& Cname);
    // Nothing when the walk failed; then *failure (when given) says why.
    std::optional<cells_order_list> parseCellInfo(const QString& Cname,
                                                  std::optional<QuorvelError>* failure = nullptr);

    void addCellActivity(const QString& cellId, int activityType, const QString& content);
    // The bulk run. A request on stop (made by the caller before the run)
    // cuts a pause short and aborts a request in flight; a post whose reply
    // never came is not counted. Without one, the run cannot be stopped.
    RunOutcome doFlashComment1(const QString& cname, int c_type, const QString& content,
                               RunStop* stop = nullptr);

    // Pauses and random draws of the bulk run; the default ones are real.
    void setPacing(std::shared_ptr<Pacer> pacer, std::shared_ptr<RandomSource> random);
    // When a run's requests that failed on the way are tried again.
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
    // During a run, each second of a wait before trying a request again: the
    // seconds left (0 when the try is made) and the number of that try.
    void retrying(int seconds, int retry);
    // A listing found file.json unparsable and kept its content at path: the
    // counts start again from nothing.
    void recordsSetAside(const QString& path);

private:
    // Every request of the client; during a run its stop aborts them.
    Json call(const char* path, const FormFields& fields = {});
    // Sends a request and returns the reply's text. During a run, one that did
    // not reach the platform is tried again by the schedule, and so is a
    // request that changes nothing after a time-out; a post that went out is
    // never sent twice.
    std::string send(const char* path, const FormFields& fields, bool changesNothing);
    void saveProgress();
    // A pause of the bulk run, counted; false when the run's stop cut it short.
    bool pause(int seconds);
    // The same, ending the run with an Aborted error when it was cut short.
    void pauseOrStop(int seconds);
    int storedCount();

    HttpSession session;
    RecordFile records;
    std::shared_ptr<Pacer> pacer;
    std::shared_ptr<RandomSource> random;
    RetrySchedule retry;
    // The running bulk run's stop, else one that is never requested; only
    // the thread that calls the client uses it.
    RunStop unstoppable;
    RunStop* runStop = &unstoppable;
    std::atomic<int> pausedSeconds{0};
    RunKey run;
};
