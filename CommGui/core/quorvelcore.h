// The one client through which everything reaches the course platform.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "httpsession.h"
#include "pacing.h"
#include "recordfile.h"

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

// The client's errors for a platform that answered with nothing to list or
// walk; unlike the others, their texts are for the user as they stand.
namespace QuorvelMessage {
inline constexpr char noCourses[] = "未找到任何课程";
inline constexpr char noModules[] = "没有获取到任何模块信息";
}  // namespace QuorvelMessage

// How the last bulk run ended, for the window to say so.
struct RunOutcome {
    enum class End {
        Finished,           // every cell posted, or skipped as done before
        WalkFailed,         // the course could not be read
        PostFailed,         // a post failed at the transport or its reply was not readable
        Refused,            // the platform refused a post; reason holds its message
        SaveFailed,         // the count could not be saved
        RecordsUnreadable,  // the record file exists but cannot be read
        Stopped,            // a stop was requested
    };
    End end = End::Finished;
    int total = 0;    // cells of the course; 0 when the walk failed
    int skipped = 0;  // cells done before the run, by the stored count
    int count = 0;    // processed count at the end
    int saved = 0;    // the count file.json holds for the run at the end
    QString reason;   // why it did not finish, in the words of the error or the platform
};

class quorvel : public QObject {
    Q_OBJECT

public:
    // Talks to the platform named by the build settings.
    quorvel();
    // Talks to the given endpoint (tests, the simulated platform).
    explicit quorvel(const Endpoint& endpoint);
    ~quorvel() override;

    int login(const QString& username, const QString& password, const QString& code);

    course_info_list getAllCourseOpenId();
    QStringList getCourseList();
    Json getLastRec();
    void saveCurrRec();

    Json getAllModelInfo(const QString& Cname);
    std::vector<Json> getAllTopicInfo(const QString& Cname);
    std::vector<Json> getAllCellInfo(const QString& Cname);
    std::optional<cells_order_list> parseCellInfo(const QString& Cname);

    void addCellActivity(const QString& cellId, int activityType, const QString& content);
    std::optional<int> doFlashComment1(const QString& cname, int c_type, const QString& content);
    // How the last run ended; safe to call from any thread.
    RunOutcome lastOutcome() const;

    // Pauses and random draws of the bulk run; the default ones are real.
    void setPacing(std::shared_ptr<Pacer> pacer, std::shared_ptr<RandomSource> random);
    // Asks a running bulk run to end: cuts a pause short and aborts a request
    // in flight (a post whose reply never came is not counted).
    void requestStop();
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

private:
    void saveProgress();
    void setOutcome(RunOutcome outcome);
    // A pause of the bulk run, counted; false when a stop cut it short.
    bool pause(int seconds);

    HttpSession session;
    RecordFile records;
    std::shared_ptr<Pacer> pacer;
    std::shared_ptr<RandomSource> random;
    std::atomic<bool> stopRequested{false};
    std::atomic<int> pausedSeconds{0};
    RunKey run;
    QString walkError;  // why the last walk failed
    mutable std::mutex outcomeMutex;
    RunOutcome outcome;
};
