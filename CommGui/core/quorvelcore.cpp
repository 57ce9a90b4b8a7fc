#include "quorvelcore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include "error.h"
#include "log.h"
#include "runlock.h"
#include "runstop.h"

namespace {

const char* const kLoginPath = "/api/common/login/login";
const char* const kCourseListPath = "/api/student/learning/getLearnningCourseList";
const char* const kProcessListPath = "/api/study/process/getProcessList";
const char* const kTopicPath = "/api/study/process/getTopicByModuleId";
const char* const kCellPath = "/api/study/process/getCellByTopicId";
const char* const kActivityPath = "/api/common/Directory/addCellActivity";

const char* const kGroupCategory = "子节点";

// Phrases for posts without the user's own text, one pool per activity type.
const std::array<std::vector<const char*>, 4> kPhrasePools = {{
    {"好", "good", "已学习", "1", "非常好", "讲的不错"},
    {"无", "没有", "Nothing", "没得", "2", "暂无"},
    {"无", "没有", "anything", "没得", "1", "0"},
    {"无", "没有", "no", "没得", "好", "1", "2"},
}};

using Kind = QuorvelError::Kind;

// A member as text: strings as they are, numbers in decimal, null as "None".
QString textOf(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QStringLiteral("None");
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(readable(v));
}

// A member that the log joins as text must be text.
QString stringMember(const Json& object, const char* name) {
    const Json& v = member(object, name);
    if (!v.is_string())
        throw QuorvelError(Kind::NotThePlatform, std::string("member ") + name + " is not text");
    return QString::fromStdString(v.get<std::string>());
}

course_info* findCourse(course_info_list& list, const QString& key) {
    for (auto& entry : list)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// The platform accepts with the number 1 as code, as it does for a login;
// anything else is no post made, and the reply's msg says why (the whole
// reply when it has none).
std::optional<std::string> refusal(const Json& reply) {
    const auto code = reply.find("code");
    if (code != reply.end() && code->is_number() && code->get<double>() == 1) return std::nullopt;
    const auto msg = reply.find("msg");
    if (msg != reply.end() && msg->is_string()) return msg->get<std::string>();
    return readable(reply);
}

// How a run ends on an error of that kind, once its walk is done.
RunOutcome::End endOf(Kind kind) {
    switch (kind) {
        case Kind::Aborted:
            return RunOutcome::End::Stopped;
        case Kind::Refused:
            return RunOutcome::End::Refused;
        case Kind::SaveFailed:
            return RunOutcome::End::SaveFailed;
        case Kind::RecordsUnreadable:
            return RunOutcome::End::RecordsUnreadable;
        case Kind::RunningElsewhere:
            return RunOutcome::End::RunningElsewhere;
        default:
            return RunOutcome::End::PostFailed;
    }
}

// Any failure as the client's error: what is not one already is a reply that
// broke the client's expectations.
QuorvelError asQuorvelError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvelError& e) {
        return e;
    } catch (const std::exception& e) {
        return QuorvelError(Kind::NotThePlatform, e.what());
    } catch (...) {
        return QuorvelError(Kind::NotThePlatform, "unknown error");
    }
}

}  // namespace

quorvel::quorvel() : quorvel(Endpoint::fromBuild()) {}

quorvel::quorvel(const Endpoint& endpoint)
    : session(endpoint),
      pacer(std::make_shared<RealPacer>()),
      random(std::make_shared<SystemRandom>()) {}

quorvel::~quorvel() = default;

void quorvel::setPacing(std::shared_ptr<Pacer> newPacer, std::shared_ptr<RandomSource> newRandom) {
    pacer = std::move(newPacer);
    random = std::move(newRandom);
}

void quorvel::setRetry(RetrySchedule schedule) {
    retry = std::move(schedule);
}

Json quorvel::call(const char* path, const FormFields& fields) {
    return HttpSession::parseReply(path, send(path, fields, true));
}

std::string quorvel::send(const char* path, const FormFields& fields, bool changesNothing) {
    // Outside a run the user waits at the window: one try, the shorter limit.
    const bool inRun = runStop != &unstoppable;
    const auto firstTry = std::chrono::steady_clock::now();
    for (int retries = 0;; ++retries) {
        try {
            std::string reply =
                session.postText(path, fields, runStop, inRun ? Waiter::Run : Waiter::User);
            if (retries > 0) Log::line(QStringLiteral("网络已恢复：第 %1 次重试成功").arg(retries));
            return reply;
        } catch (const QuorvelError& e) {
            const bool again =
                e.kind() == Kind::Unreachable || (changesNothing && e.kind() == Kind::TimedOut);
            if (!inRun || !again) throw;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - firstTry);
            const int wait = retry.waitBefore(retries + 1, elapsed);
            if (wait <= 0) {
                Log::line(QStringLiteral("网络中断，重试 %1 次后仍未恢复：%2")
                              .arg(retries)
                              .arg(QString::fromUtf8(e.what())));
                throw QuorvelError(Kind::Unreachable, std::string(e.what()) + " (still so after " +
                                                          std::to_string(retries) +
                                                          " tries again)");
            }
            Log::line(QStringLiteral("网络中断（%1），%2 秒后第 %3 次重试")
                          .arg(QString::fromUtf8(e.what()))
                          .arg(wait)
                          .arg(retries + 1));
            for (int left = wait; left > 0; --left) {
                emit retrying(left, retries + 1);
                if (!runStop->waitFor(retry.second))
                    throw QuorvelError(Kind::Aborted, "run stopped while waiting to try again");
            }
            emit retrying(0, retries + 1);
        }
    }
}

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
        if (value == 1) {
            const Json user = {{"code", 1},
                               {"userId", member(reply, "userId")},
                               {"userName", member(reply, "userName")},
                               {"displayName", member(reply, "displayName")}};
            Log::line(readable(user));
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
        Log::line("未知错误 " + readable(reply));
        if (failure) *failure = QuorvelError(Kind::Refused, readable(reply));
    } catch (...) {
        const QuorvelError error = asQuorvelError(std::current_exception());
        Log::line(std::string("登录失败：") + error.what());
        if (failure) *failure = error;
    }
    return 0;
}

course_info_list quorvel::getAllCourseOpenId() {
    const Json reply = call(kCourseListPath);
    const Json& list = member(reply, "courseList");
    if (!isNonEmptyList(list, "courseList")) throw QuorvelError(Kind::NoCourses, "未找到任何课程");

    course_info_list courses;
    for (const Json& c : list) {
        course_info info{textOf(member(c, "courseName")), textOf(member(c, "courseOpenId")),
                         textOf(member(c, "openClassId")), textOf(member(c, "termName")),
                         textOf(member(c, "assistTeacherName"))};
        const QString key = info.courseName + info.termName + info.assistTeacherName;
        // A later course with the same key wins, in the first one's place.
        if (course_info* known = findCourse(courses, key))
            *known = info;
        else
            courses.emplace_back(key, info);
    }

    QStringList ids;
    for (const auto& entry : courses) ids << entry.second.courseOpenId;
    try {
        const QString setAside = records.addCourses(username, ids);
        if (!setAside.isEmpty()) emit recordsSetAside(setAside);
    } catch (const std::exception& e) {
        Log::line(std::string(e.what()));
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

void quorvel::saveRunRec() {
    records.saveCount(run.username, run.courseOpenId, run.c_type, finishedCourseNum);
}

Json quorvel::getAllModelInfo(const QString& Cname) {
    course_info_list courses = getAllCourseOpenId();
    // A course no longer listed must not be replaced by the one picked before.
    const course_info* course = findCourse(courses, Cname);
    if (!course)
        throw QuorvelError(Kind::NoCourses,
                           "所选课程已不在课程列表中：课程列表已变化，请重新登录后再选择");
    courseOpenId = course->courseOpenId;
    openClassId = course->openClassId;
    const Json reply = call(kProcessListPath, {{"courseOpenId", utf8(courseOpenId)},
                                               {"openClassId", utf8(openClassId)}});
    const Json& modules = member(member(reply, "progress"), "moduleList");
    if (!isNonEmptyList(modules, "moduleList"))
        throw QuorvelError(Kind::NoModules, "没有获取到任何模块信息");
    return modules;
}

std::vector<Json> quorvel::getAllTopicInfo(const QString& Cname) {
    std::vector<Json> groups;
    for (const Json& module : getAllModelInfo(Cname)) {
        const Json& moduleId = member(module, "id");
        const Json reply = call(kTopicPath, {{"courseOpenId", utf8(courseOpenId)},
                                             {"moduleId", utf8(textOf(moduleId))}});
        Json topics = member(reply, "topicList");
        if (!isNonEmptyList(topics, "topicList")) continue;
        for (Json& topic : topics) {
            if (!topic.is_object())
                throw QuorvelError(Kind::NotThePlatform, "a topic is not an object");
            topic["modelId"] = moduleId;
        }
        groups.push_back(std::move(topics));
    }
    return groups;
}

std::vector<Json> quorvel::getAllCellInfo(const QString& Cname) {
    std::vector<Json> cells;
    for (const Json& group : getAllTopicInfo(Cname)) {
        for (const Json& topic : group) {
            const Json reply = call(kCellPath, {{"courseOpenId", utf8(courseOpenId)},
                                                {"openClassId", utf8(openClassId)},
                                                {"topicId", utf8(textOf(member(topic, "id")))}});
            const Json& list = member(reply, "cellList");
            if (!isNonEmptyList(list, "cellList")) {
                Log::line(QStringLiteral("该topic前下未发现任何cell"));
                continue;
            }
            for (Json cell : list) {
                if (!cell.is_object())
                    throw QuorvelError(Kind::NotThePlatform, "a cell is not an object");
                cell["modelId"] = topic["modelId"];
                cells.push_back(std::move(cell));
            }
        }
    }
    return cells;
}

std::optional<cells_order_list> quorvel::parseCellInfo(const QString& Cname,
                                                       std::optional<QuorvelError>* failure) {
    totalCourseNum = 0;
    finishedCourseNum = 0;
    try {
        const std::vector<Json> cells = getAllCellInfo(Cname);
        Log::line(QStringLiteral("*********开始扫描课件********"));
        cells_order_list leaves;
        auto addLeaf = [&](const Json& leaf, const QString& modelId) {
            cell_info info{textOf(member(leaf, "Id")), stringMember(leaf, "categoryName"),
                           stringMember(leaf, "cellName"), modelId};
            Log::line(QStringLiteral("扫描到课件：") + info.cellName + QStringLiteral("-->") +
                      info.categoryName);
            leaves.push_back(std::move(info));
        };
        for (const Json& cell : cells) {
            const QString modelId = textOf(member(cell, "modelId"));
            const Json& category = member(cell, "categoryName");
            if (category.is_string() && category.get<std::string>() == kGroupCategory) {
                const Json& children = member(cell, "childNodeList");
                // Missing, null and any other value that is not a list fail alike.
                if (!children.is_array()) throwNotAList("childNodeList");
                for (const Json& child : children) addLeaf(child, modelId);
            } else {
                addLeaf(cell, modelId);
            }
        }
        return leaves;
    } catch (...) {
        if (failure) *failure = asQuorvelError(std::current_exception());
    }
    Log::line(QStringLiteral("parseCellInfo时出错"));
    return std::nullopt;
}

void quorvel::addCellActivity(const QString& cellId, int activityType, const QString& content) {
    const int star = activityType == 1 ? random->uniform(4, 5) : 0;
    std::string text = utf8(content);
    if (text.empty() && activityType >= 1 && activityType <= 4) {
        const auto& pool = kPhrasePools[static_cast<size_t>(activityType - 1)];
        text = pool[static_cast<size_t>(random->uniform(0, static_cast<int>(pool.size()) - 1))];
    }
    // A post may have been made when its reply never came: only one that
    // never went out is tried again.
    const std::string reply = send(kActivityPath,
                                   {{"docJson", ""},
                                    {"star", std::to_string(star)},
                                    {"activityType", std::to_string(activityType)},
                                    {"content", text},
                                    {"courseOpenId", utf8(courseOpenId)},
                                    {"openClassId", utf8(openClassId)},
                                    {"cellId", utf8(cellId)}},
                                   false);
    // The post is made; a stop during this pause still counts it.
    pause(random->uniform(0, 1));
    const Json answer = HttpSession::parseReply(kActivityPath, reply);
    Log::line("评论：" + readable(answer));
    if (const std::optional<std::string> why = refusal(answer))
        throw QuorvelError(Kind::Refused, *why);
}

bool quorvel::pause(int seconds) {
    pausedSeconds += seconds;
    return pacer->sleepSeconds(seconds, *runStop);
}

void quorvel::pauseOrStop(int seconds) {
    if (!pause(seconds)) throw QuorvelError(Kind::Aborted, "run stopped");
}

// The count stored for this run's account, course and type; 0 when there is
// none. A value there that is not a count is as unknown as an unreadable file:
// starting from the first cell would post again on every cell done.
int quorvel::storedCount() {
    Json rec;
    try {
        rec = getLastRec();
    } catch (const QuorvelError& e) {
        if (e.kind() != Kind::NoRecords) throw;
        return 0;
    }
    const Json* stored = &rec;
    for (const std::string& key : {utf8(username), utf8(courseOpenId), std::to_string(c_type)}) {
        if (!stored->is_object() || !stored->contains(key)) return 0;
        stored = &(*stored)[key];
    }
    const double value = stored->is_number() ? stored->get<double>() : -1;
    if (!(value >= 0 && value == std::floor(value)))
        throw QuorvelError(Kind::RecordsUnreadable,
                           "the stored count is not a count: " + readable(*stored));
    return static_cast<int>(std::min<double>(value, std::numeric_limits<int>::max()));
}

RunOutcome quorvel::doFlashComment1(const QString& cname, int type, const QString& content,
                                    RunStop* stop) {
    runStop = stop ? stop : &unstoppable;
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
        run = RunKey{username, courseOpenId, c_type};
        totalCourseNum = static_cast<int>(cells->size());
        result.total = totalCourseNum;
        emit total(totalCourseNum);

        // One process at a time posts this account, course and kind in this folder.
        const RunLock running(records.path(), username, courseOpenId, c_type);
        finishedCourseNum = storedCount();
        result.skipped = std::min(finishedCourseNum.load(), totalCourseNum);
        result.saved = finishedCourseNum;
        emit resumed(result.skipped);
        // A count that cannot be kept is found before a post, not after each
        // press has posted the first cell again.
        if (finishedCourseNum < totalCourseNum) saveProgress();

        for (size_t i = 0; i < cells->size(); ++i) {
            if (static_cast<int>(i) < finishedCourseNum) {
                Log::line(QStringLiteral("跳过"));
                continue;
            }
            pauseOrStop(1);
            addCellActivity((*cells)[i].Id, c_type, content);
            emit curr(++finishedCourseNum);
            emit paced(finishedCourseNum, pausedSeconds);
            saveProgress();
            result.saved = finishedCourseNum;
            pauseOrStop(random->uniform(1, 2));
        }
    } catch (...) {
        const QuorvelError error = asQuorvelError(std::current_exception());
        result.failure = error.kind();
        result.reason = QString::fromUtf8(error.what());
        if (result.end != RunOutcome::End::WalkFailed) result.end = endOf(error.kind());
        if (error.kind() == Kind::Refused)
            Log::line(std::string("平台拒绝了提交：") + error.what());
        else if (error.kind() == Kind::RecordsUnreadable)
            Log::line(std::string("进度记录无法读取：") + error.what());
        else if (result.postUnknown())
            Log::line(QStringLiteral("第 %1 个课件的提交已发出但没有收到回复，结果未知：%2")
                          .arg(finishedCourseNum + 1)
                          .arg(QString::fromUtf8(error.what())));
    }
    // Every posted cell was saved as it went, or the run stopped at the save
    // that failed: nothing is left to save here.
    result.count = finishedCourseNum;
    runStop = &unstoppable;
    return result;
}

// Kept after every cell so that a crash or kill never loses what was posted;
// a run that cannot keep it stops, since each further post would be made again.
void quorvel::saveProgress() {
    try {
        saveRunRec();
    } catch (const std::exception& e) {
        Log::line(std::string("进度保存失败：") + e.what());
        throw QuorvelError(Kind::SaveFailed, e.what());
    }
}
