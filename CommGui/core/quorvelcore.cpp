#include "quorvelcore.h"

#include <algorithm>
#include <array>
#include <limits>

#include "error.h"
#include "log.h"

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

std::string utf8(const QString& s) {
    return s.toStdString();
}

// Readable text of a reply or record for the log.
std::string readable(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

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
    if (!v.is_string()) throw QuorvelError(std::string("member ") + name + " is not text");
    return QString::fromStdString(v.get<std::string>());
}

bool isNonEmptyList(const Json& v, const char* name) {
    if (v.is_null() || (v.is_array() && v.empty())) return false;
    if (!v.is_array()) throw QuorvelError(std::string("member ") + name + " is not a list");
    return true;
}

const course_info* findCourse(const course_info_list& list, const QString& key) {
    for (const auto& entry : list)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// Thrown inside a bulk run when a stop was requested.
struct RunStopped : QuorvelError {
    RunStopped() : QuorvelError("run stopped") {}
};

// The platform refused a post; the message is the platform's own.
struct PostRefused : QuorvelError {
    using QuorvelError::QuorvelError;
};

// The count of a posted cell could not be saved.
struct SaveFailure : QuorvelError {
    using QuorvelError::QuorvelError;
};

// A negative code is how the platform refuses, as it does for a login; the
// reply's msg says why (the whole reply when it has none).
std::optional<std::string> refusal(const Json& reply) {
    const auto code = reply.find("code");
    if (code == reply.end() || !code->is_number() || code->get<double>() >= 0) return std::nullopt;
    const auto msg = reply.find("msg");
    if (msg != reply.end() && msg->is_string()) return msg->get<std::string>();
    return readable(reply);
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

void quorvel::requestStop() {
    stopRequested = true;
    pacer->stop();
    session.abortRequests(true);
}

int quorvel::login(const QString& name, const QString& password, const QString& code) {
    username = name;
    try {
        const Json reply = session.post(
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
    } catch (const std::exception& e) {
        Log::line(std::string("登录失败：") + e.what());
    }
    return 0;
}

course_info_list quorvel::getAllCourseOpenId() {
    const Json reply = session.post(kCourseListPath);
    const Json& list = member(reply, "courseList");
    if (!isNonEmptyList(list, "courseList")) throw QuorvelError(QuorvelMessage::noCourses);

    course_info_list courses;
    for (const Json& c : list) {
        course_info info{textOf(member(c, "courseName")), textOf(member(c, "courseOpenId")),
                         textOf(member(c, "openClassId")), textOf(member(c, "termName")),
                         textOf(member(c, "assistTeacherName"))};
        const QString key = info.courseName + info.termName + info.assistTeacherName;
        auto it = std::find_if(courses.begin(), courses.end(),
                               [&](const auto& entry) { return entry.first == key; });
        if (it != courses.end())
            it->second = info;  // a later course with the same key wins, in the first one's place
        else
            courses.emplace_back(key, info);
    }

    QStringList ids;
    for (const auto& entry : courses) ids << entry.second.courseOpenId;
    try {
        records.addCourses(username, ids);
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
    const course_info_list courses = getAllCourseOpenId();
    if (const course_info* course = findCourse(courses, Cname)) {
        courseOpenId = course->courseOpenId;
        openClassId = course->openClassId;
    }
    const Json reply = session.post(kProcessListPath, {{"courseOpenId", utf8(courseOpenId)},
                                                       {"openClassId", utf8(openClassId)}});
    const Json& modules = member(member(reply, "progress"), "moduleList");
    if (!isNonEmptyList(modules, "moduleList")) throw QuorvelError(QuorvelMessage::noModules);
    return modules;
}

std::vector<Json> quorvel::getAllTopicInfo(const QString& Cname) {
    std::vector<Json> groups;
    for (const Json& module : getAllModelInfo(Cname)) {
        const Json& moduleId = member(module, "id");
        const Json reply = session.post(kTopicPath, {{"courseOpenId", utf8(courseOpenId)},
                                                     {"moduleId", utf8(textOf(moduleId))}});
        Json topics = member(reply, "topicList");
        if (!isNonEmptyList(topics, "topicList")) continue;
        for (Json& topic : topics) {
            if (!topic.is_object()) throw QuorvelError("a topic is not an object");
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
            const Json reply =
                session.post(kCellPath, {{"courseOpenId", utf8(courseOpenId)},
                                         {"openClassId", utf8(openClassId)},
                                         {"topicId", utf8(textOf(member(topic, "id")))}});
            const Json& list = member(reply, "cellList");
            if (!isNonEmptyList(list, "cellList")) {
                Log::line(QStringLiteral("该topic前下未发现任何cell"));
                continue;
            }
            for (Json cell : list) {
                if (!cell.is_object()) throw QuorvelError("a cell is not an object");
                cell["modelId"] = topic["modelId"];
                cells.push_back(std::move(cell));
            }
        }
    }
    return cells;
}

std::optional<cells_order_list> quorvel::parseCellInfo(const QString& Cname) {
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
                if (!children.is_array()) throw QuorvelError("member childNodeList is not a list");
                for (const Json& child : children) addLeaf(child, modelId);
            } else {
                addLeaf(cell, modelId);
            }
        }
        return leaves;
    } catch (const std::exception& e) {
        walkError = QString::fromUtf8(e.what());
    } catch (...) {
        walkError = QStringLiteral("unknown error");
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
    const std::string reply =
        session.postText(kActivityPath, {{"docJson", ""},
                                         {"star", std::to_string(star)},
                                         {"activityType", std::to_string(activityType)},
                                         {"content", text},
                                         {"courseOpenId", utf8(courseOpenId)},
                                         {"openClassId", utf8(openClassId)},
                                         {"cellId", utf8(cellId)}});
    // The post is made; a stop during this pause still counts it.
    pause(random->uniform(0, 1));
    const Json answer = HttpSession::parseReply(kActivityPath, reply);
    Log::line("评论：" + readable(answer));
    if (const std::optional<std::string> why = refusal(answer)) throw PostRefused(*why);
}

bool quorvel::pause(int seconds) {
    pausedSeconds += seconds;
    return pacer->sleepSeconds(seconds);
}

RunOutcome quorvel::lastOutcome() const {
    std::lock_guard<std::mutex> lock(outcomeMutex);
    return outcome;
}

void quorvel::setOutcome(RunOutcome value) {
    std::lock_guard<std::mutex> lock(outcomeMutex);
    outcome = std::move(value);
}

std::optional<int> quorvel::doFlashComment1(const QString& cname, int type,
                                            const QString& content) {
    c_type = type;
    stopRequested = false;
    session.abortRequests(false);
    pacer->reset();
    pausedSeconds = 0;
    RunOutcome result;
    try {
        const std::optional<cells_order_list> cells = parseCellInfo(cname);
        if (!cells) {
            RunOutcome failed;
            failed.end = RunOutcome::End::WalkFailed;
            failed.reason = walkError;
            setOutcome(failed);
            return std::nullopt;
        }
        run = RunKey{username, courseOpenId, c_type};
        totalCourseNum = static_cast<int>(cells->size());
        result.total = totalCourseNum;
        emit total(totalCourseNum);

        finishedCourseNum = 0;
        try {
            const Json rec = getLastRec();
            const Json& stored =
                rec.at(utf8(username)).at(utf8(courseOpenId)).at(std::to_string(c_type));
            if (stored.is_number_integer() && stored.get<long long>() >= 0)
                finishedCourseNum = static_cast<int>(
                    std::min<long long>(stored.get<long long>(), std::numeric_limits<int>::max()));
        } catch (const UnreadableFileError&) {
            throw;  // the count is there but unknown: starting from the first cell would repost
        } catch (const std::exception&) {
            // no stored count: start from the first cell
        }
        result.skipped = std::min(finishedCourseNum.load(), totalCourseNum);
        result.saved = finishedCourseNum;
        emit resumed(result.skipped);

        for (size_t i = 0; i < cells->size(); ++i) {
            if (static_cast<int>(i) < finishedCourseNum) {
                Log::line(QStringLiteral("跳过"));
                continue;
            }
            if (stopRequested || !pause(1)) throw RunStopped();
            addCellActivity((*cells)[i].Id, c_type, content);
            emit curr(++finishedCourseNum);
            emit paced(finishedCourseNum, pausedSeconds);
            saveProgress();
            result.saved = finishedCourseNum;
            if (stopRequested || !pause(random->uniform(1, 2))) throw RunStopped();
        }
        result.count = finishedCourseNum;
        setOutcome(result);
        return 1;
    } catch (const RunStopped&) {
        result.end = RunOutcome::End::Stopped;
    } catch (const PostRefused& e) {
        result.end = RunOutcome::End::Refused;
        result.reason = QString::fromUtf8(e.what());
        Log::line(std::string("平台拒绝了提交：") + e.what());
    } catch (const SaveFailure& e) {
        // Logged where it failed; trying the same save again would only fail again.
        result.end = RunOutcome::End::SaveFailed;
        result.reason = QString::fromUtf8(e.what());
    } catch (const UnreadableFileError& e) {
        result.end = RunOutcome::End::RecordsUnreadable;
        result.reason = QString::fromUtf8(e.what());
        Log::line(std::string("进度记录无法读取：") + e.what());
    } catch (const std::exception& e) {
        // A stop aborts the request in flight: that is the stop, not a failed post.
        result.end = stopRequested ? RunOutcome::End::Stopped : RunOutcome::End::PostFailed;
        result.reason = QString::fromUtf8(e.what());
    } catch (...) {
        result.end = RunOutcome::End::PostFailed;
        result.reason = QStringLiteral("unknown error");
    }
    result.count = finishedCourseNum;
    // Every posted cell was saved as it went; a count that is not saved yet is
    // written now, except after a failed save, which would only fail again.
    try {
        if (finishedCourseNum != 0 && finishedCourseNum != result.saved &&
            result.end != RunOutcome::End::SaveFailed) {
            saveRunRec();
            result.saved = finishedCourseNum;
        }
    } catch (const std::exception& e) {
        Log::line(std::string("进度保存失败：") + e.what());
    }
    setOutcome(result);
    return std::nullopt;
}

// Kept after every cell so that a crash or kill never loses what was posted;
// a run that cannot keep it stops, since each further post would be made again.
void quorvel::saveProgress() {
    try {
        saveRunRec();
    } catch (const std::exception& e) {
        Log::line(std::string("进度保存失败：") + e.what());
        throw SaveFailure(e.what());
    }
}
