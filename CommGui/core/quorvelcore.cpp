/*
 * Logs in, walks a course from modules through topics to cells, and posts one activity per cell,
 * resuming from a count kept on disk. Requests pass through send and sendAll, which use the run's
 * own sender while doFlashComment1 has one and the plain session otherwise. selectCourse leaves
 * the chosen course's ids in members, so it has to come before addCellActivity. A bulk run copies
 * those ids into a RunKey and posts and saves by that copy. Failures travel as exceptions until
 * login, parseCellInfo or doFlashComment1 turns them into a result.
 */
#include "quorvelcore.h"

#include <algorithm>
#include <exception>

#include "accountlock.h"
#include "activity.h"
#include "freedmemory.h"
#include "log.h"
#include "pacing.h"
#include "runlock.h"
#include "runstop.h"
#include "walklevel.h"

namespace {

const char* const kLoginPath = "/api/common/login/login";
const char* const kCourseListPath = "/api/student/learning/getLearnningCourseList";
const char* const kProcessListPath = "/api/study/process/getProcessList";
const char* const kTopicPath = "/api/study/process/getTopicByModuleId";
const char* const kCellPath = "/api/study/process/getCellByTopicId";
const char* const kActivityPath = "/api/common/Directory/addCellActivity";

using Kind = QuorvelError::Kind;

}  // namespace

quorvel::quorvel() : quorvel(Endpoint::fromBuild()) {}

quorvel::quorvel(const Endpoint& endpoint)
    : session(endpoint),
      pacer(std::make_shared<RealPacer>()),
      random(std::make_shared<SystemRandom>()) {}

quorvel::~quorvel() = default;

// Neither may be null: pause and postActivity use them without a check.
void quorvel::setPacing(std::shared_ptr<Pacer> newPacer, std::shared_ptr<RandomSource> newRandom) {
    pacer = std::move(newPacer);
    random = std::move(newRandom);
}

void quorvel::setRetry(RetrySchedule schedule) {
    retry = std::move(schedule);
}

// Only for requests that change nothing on the platform: the mode is fixed here, and an activity
// goes through send with PostOnce instead.
Json quorvel::call(const char* path, const FormFields& fields) {
    return HttpSession::parseReply(path, send(path, fields, SendMode::ChangesNothing));
}

// running is set only from doFlashComment1's emplace to its reset. In between, the walk's requests
// as well as the posts go through the object that holds the retry schedule and the stop.
std::string quorvel::send(const char* path, const FormFields& fields, SendMode mode) {
    if (running) return running->send(path, fields, mode);
    return session.postText(path, fields, nullptr, Waiter::User, mode);
}

std::vector<HttpSession::Answer> quorvel::sendAll(const char* path,
                                                  const std::vector<FormFields>& forms) {
    if (running) return running->sendAll(path, forms);
    return session.postTexts(path, forms, nullptr, Waiter::User);
}

// Returns the platform's code for 1, -1, -2 and -16, and 0 for everything else, exceptions
// included; failure, when given, is written only along with 0. The name is stored before the reply
// comes, so a refused login also changes the account that later calls use.
int quorvel::login(const QString& name, const QString& password, const QString& code,
                   std::optional<QuorvelError>* failure) {
    username = name;
    try {
        const Json reply = call(
            kLoginPath,
            {{"userName", utf8(name)}, {"userPwd", utf8(password)}, {"verifyCode", utf8(code)}});
        const Json& result = member(reply, "code");
        // A code that is not a number is none of the known ones.
        const std::optional<double> value =
            result.is_number() ? std::optional<double>(result.get<double>()) : std::nullopt;
        // An empty optional equals no number: a code sent as the text "1" passes every test below
        // and ends as 0.
        if (value == 1) {
            // A reply with code 1 that lacks one of these members throws here, so the login ends
            // as 0 rather than 1.
            const Json user = {{"code", 1},
                               {"userId", member(reply, "userId")},
                               {"userName", member(reply, "userName")},
                               {"displayName", member(reply, "displayName")}};
            Log::line(readableHead(user, kOutsideTextBytes));
            return 1;
        }
        if (value == -2) {
            Log::line(QStringLiteral("密码错误！"));
            return -2;
        }
        if (value == -1) {
            Log::line(QStringLiteral("用户不存在！"));
            return -1;
        }
        if (value == -16) return -16;
        Log::line("未知错误 " + readableHead(reply, kOutsideTextBytes));
        if (failure) *failure = QuorvelError(Kind::Refused, readableHead(reply, kOutsideTextBytes));
    } catch (...) {
        const QuorvelError error = asQuorvelError(std::current_exception());
        Log::line("登录失败：" + boundedText(describeFailure(error)));
        if (failure) *failure = error;
    }
    return 0;
}

// A failed request reaches the caller, but a failure to record the courses is only logged: the
// list is still good for choosing a course.
course_info_list quorvel::getAllCourseOpenId() {
    const course_info_list courses = coursesOf(call(kCourseListPath));
    QStringList ids;
    for (const auto& entry : courses) ids << entry.second.courseOpenId;
    try {
        const QString setAside = records.addCourses(username, ids);
        if (!setAside.isEmpty()) emit recordsSetAside(setAside);
    } catch (...) {
        Log::line("file.json 未能加入新课程：" +
                  describeFailure(asQuorvelError(std::current_exception())));
    }
    return courses;
}

QStringList quorvel::getCourseList() {
    QStringList keys;
    for (const auto& entry : getAllCourseOpenId()) keys << entry.first;
    return keys;
}

Json quorvel::getLastRec() {
    return records.read();
}

void quorvel::saveCurrRec() {
    records.saveCount(username, courseOpenId, c_type, finishedCourseNum);
}

// Reads the key that doFlashComment1 stored under the same mutex, so a call from another thread
// sees a whole key, and a later selectCourse does not redirect the count to another course.
void quorvel::saveRunRec() {
    std::lock_guard<std::mutex> lock(runMutex);
    records.saveCount(run.username, run.courseOpenId, run.c_type, finishedCourseNum);
}

course_info quorvel::selectCourse(const QString& Cname) {
    const course_info_list courses = getAllCourseOpenId();
    // A course no longer listed must not be replaced by the one picked before.
    const course_info* course = findCourse(courses, Cname);
    if (!course)
        throw QuorvelError(Kind::NoCourses,
                           "所选课程已不在课程列表中：课程列表已变化，请重新登录后再选择");
    // Set only once the course is found, so a throw above leaves the earlier selection as it was.
    courseOpenId = course->courseOpenId;
    openClassId = course->openClassId;
    return *course;
}

Json quorvel::modulesOf(const course_info& course) {
    return ::modulesOf(call(kProcessListPath, {{"courseOpenId", utf8(course.courseOpenId)},
                                               {"openClassId", utf8(course.openClassId)}}));
}

// Gives one array of topics per module that has some. Empty modules are dropped, so positions do
// not match those in modules: three modules with the second empty give two groups. The items are
// pointers into modules, which must stay unchanged until askLevel returns.
std::vector<Json> quorvel::topicsOf(const course_info& course, const Json& modules) {
    std::vector<const Json*> items;
    for (const Json& module : modules) items.push_back(&module);
    std::vector<Json> groups;
    askLevel(
        kTopicPath, items,
        [&](const Json& module) -> FormFields {
            return {{"courseOpenId", utf8(course.courseOpenId)},
                    {"moduleId", utf8(textOf(member(module, "id")))}};
        },
        [&](const auto& forms) { return sendAll(kTopicPath, forms); },
        [&](const Json& reply, const Json& module) {
            Json topics = ::topicsOf(reply, member(module, "id"));
            if (!topics.empty()) groups.push_back(std::move(topics));
        });
    return groups;
}

// Flattens the groups into one list of topics and hands each reply to take with its topic. Nothing
// is collected here, so the caller decides how much of a reply stays in memory.
void quorvel::cellsOf(const course_info& course, const std::vector<Json>& groups,
                      const std::function<void(const Json& cellList, const Json& topic)>& take) {
    std::vector<const Json*> items;
    for (const Json& group : groups)
        for (const Json& topic : group) items.push_back(&topic);
    askLevel(
        kCellPath, items,
        [&](const Json& topic) -> FormFields {
            return {{"courseOpenId", utf8(course.courseOpenId)},
                    {"openClassId", utf8(course.openClassId)},
                    {"topicId", utf8(textOf(member(topic, "id")))}};
        },
        [&](const auto& forms) { return sendAll(kCellPath, forms); }, take);
}

Json quorvel::getAllModelInfo(const QString& Cname) {
    return modulesOf(selectCourse(Cname));
}

std::vector<Json> quorvel::getAllTopicInfo(const QString& Cname) {
    const course_info course = selectCourse(Cname);
    return topicsOf(course, modulesOf(course));
}

std::vector<Json> quorvel::getAllCellInfo(const QString& Cname) {
    const course_info course = selectCourse(Cname);
    std::vector<Json> cells;
    cellsOf(course, topicsOf(course, modulesOf(course)),
            [&](const Json& cellList, const Json& topic) { appendCells(cellList, topic, cells); });
    return cells;
}

std::optional<cells_order_list> quorvel::parseCellInfo(const QString& Cname,
                                                       std::optional<QuorvelError>* failure) {
    // Cleared before the walk, so that a failed one reports 0 instead of the previous run's count.
    totalCourseNum = 0;
    finishedCourseNum = 0;
    std::optional<cells_order_list> walked;
    try {
        // The walk of getAllCellInfo, each cell made a leaf as its reply comes.
        const course_info course = selectCourse(Cname);
        Leaves leaves;
        cellsOf(course, topicsOf(course, modulesOf(course)),
                [&](const Json& cellList, const Json& topic) { leaves.add(cellList, topic); });
        Log::line(QStringLiteral("*********开始扫描课件********"));
        walked = leaves.finish();
    } catch (...) {
        if (failure) *failure = asQuorvelError(std::current_exception());
    }
    // The replies are gone: the run does not keep their peak for hours.
    giveBackFreedMemory();
    if (!walked) Log::line(QStringLiteral("parseCellInfo时出错"));
    return walked;
}

// A single post outside the bulk count: no progress is saved, and the type goes into a temporary
// key without touching c_type.
void quorvel::addCellActivity(const QString& cellId, int activityType, const QString& content) {
    postActivity(RunKey{username, courseOpenId, openClassId, activityType}, cellId, content);
}

void quorvel::postActivity(const RunKey& course, const QString& cellId, const QString& content) {
    const std::string reply =
        send(kActivityPath, activityForm(course, cellId, course.c_type, content, *random),
             SendMode::PostOnce);
    // The post is made; a stop during this pause still counts it.
    pause(random->uniform(0, 1));
    // Read only after the pause. An unreadable reply or a refusal throws, so postCells does not
    // count the cell.
    const Json answer = HttpSession::parseReply(kActivityPath, reply);
    Log::line("评论：" + readableHead(answer, kOutsideTextBytes));
    if (const std::optional<std::string> why = refusalOf(answer))
        throw QuorvelError(Kind::Refused, *why);
}

// Adds the seconds asked for, even when the stop cuts the wait short. Outside a run the local stop
// is never raised, so the pause lasts its full length.
bool quorvel::pause(int seconds) {
    pausedSeconds += seconds;
    RunStop never;
    return pacer->sleepSeconds(seconds, running ? running->stop() : never);
}

void quorvel::pauseOrStop(int seconds) {
    if (!pause(seconds)) throw QuorvelError(Kind::Aborted, "run stopped");
}

// Reports failures of the walk and of the posting in the outcome instead of throwing them to the
// caller.
RunOutcome quorvel::doFlashComment1(const QString& cname, int type, const QString& content,
                                    RunStop* stop) {
    // Declared here so that it lasts beyond running.reset() when the caller passes no stop.
    RunStop unstoppable;
    running.emplace(session, retry, stop ? *stop : unstoppable,
                    [this](int seconds, int n) { emit retrying(seconds, n); });
    c_type = type;
    pausedSeconds = 0;
    RunOutcome result;
    std::optional<QuorvelError> walkFailure;
    const std::optional<cells_order_list> cells = parseCellInfo(cname, &walkFailure);
    try {
        // A stop during the walk is the stop, not a course that cannot be read.
        if (!cells) {
            if (walkFailure->kind() != Kind::Aborted) result.end = RunOutcome::End::WalkFailed;
            throw *walkFailure;
        }
        // The course the walk selected, resolved once for every use below.
        const RunKey key{username, courseOpenId, openClassId, c_type};
        {
            // Locked because saveRunRec reads the key under this mutex.
            std::lock_guard<std::mutex> lock(runMutex);
            run = key;
        }
        postCells(key, *cells, content, result);
    } catch (...) {
        // Filled in first, so endWith receives the outcome with its count.
        result.count = finishedCourseNum;
        endWith(result, asQuorvelError(std::current_exception()));
    }
    // Every posted cell was saved as it went, or the run stopped at the save
    // that failed: nothing is left to save here.
    result.count = finishedCourseNum;
    running.reset();
    return result;
}

// The stored count is a position in cells, not a set of ids: with 3 stored and 5 cells, indexes 0
// to 2 are skipped and 3 and 4 posted. Resuming therefore relies on the walk giving the same order
// each time.
void quorvel::postCells(const RunKey& key, const cells_order_list& cells, const QString& content,
                        RunOutcome& result) {
    totalCourseNum = static_cast<int>(cells.size());
    result.total = totalCourseNum;
    emit total(totalCourseNum);

    // One process at a time posts this account, course and kind in this folder,
    // and one window of the user this account.
    const RunLock held(records.path(), key);
    const AccountLock account(key.username);
    // Read once both locks are held, so that posts made by another run before it let go are
    // included.
    finishedCourseNum = records.storedCount(key.username, key.courseOpenId, key.c_type);
    // The stored count can exceed the list: 12 stored with 10 cells gives 10 skipped, no post, and
    // saved stays 12.
    result.skipped = std::min(finishedCourseNum.load(), totalCourseNum);
    result.saved = finishedCourseNum;
    emit resumed(result.skipped);
    // A count that cannot be kept is found before a post, not after each
    // press has posted the first cell again.
    if (finishedCourseNum < totalCourseNum) saveProgress(key);

    for (size_t i = 0; i < cells.size(); ++i) {
        // Once posting starts, the count equals i here and grows with it, so no later cell is
        // skipped.
        if (static_cast<int>(i) < finishedCourseNum) {
            Log::line(QStringLiteral("跳过"));
            continue;
        }
        // A stop here comes before the post, so the cell stays uncounted and is left for the next
        // run. The three pauses of a cell add up to 2 to 4 seconds: 1, then 0 or 1, then 1 or 2.
        pauseOrStop(1);
        postActivity(key, cells[i].Id, content);
        // Raised only after postActivity returns, so a cell whose post threw is tried again next
        // time.
        emit curr(++finishedCourseNum);
        emit paced(finishedCourseNum, pausedSeconds);
        // Must precede the next pause, whose stop throws: the posted cell is on disk by then.
        saveProgress(key);
        result.saved = finishedCourseNum;
        pauseOrStop(random->uniform(1, 2));
    }
}

// Kept after every cell so that a crash or kill never loses what was posted;
// a run that cannot keep it stops, since each further post would be made again.
void quorvel::saveProgress(const RunKey& key) {
    try {
        records.saveCount(key.username, key.courseOpenId, key.c_type, finishedCourseNum);
    } catch (const std::exception& e) {
        // Whatever kind the records raised, the run ends with SaveFailed, keeping the original
        // message.
        const QuorvelError error(Kind::SaveFailed, e.what());
        Log::line("进度保存失败：" + describeFailure(error));
        throw error;
    }
}
