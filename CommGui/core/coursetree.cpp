/*
 * Turns the platform's catalogue and course-tree replies into plain course and cell records. The
 * catalogue gives keyed courses, a process list gives modules, and a topic list gives topics that
 * carry their module's id, which forEachCell later hands on with each cell. Leaves gathers the
 * cells reply by reply and keeps the first bad one as a stored failure, so finish must be called
 * to get either the list or that failure.
 */
#include "coursetree.h"

#include <algorithm>
#include <string>

#include "error.h"
#include "log.h"

namespace {

// Compared with the platform's own categoryName, so it has to match byte for byte.
const char* const kGroupCategory = "子节点";

using Kind = QuorvelError::Kind;

// A member that the log joins as text must be text.
QString stringMember(const Json& object, const char* name) {
    // Stricter than textOf: a number or null here fails the cell instead of being turned into
    // words.
    const Json& v = member(object, name);
    if (!v.is_string())
        throw QuorvelError(Kind::NotThePlatform, std::string("member ") + name + " is not text");
    return QString::fromStdString(v.get<std::string>());
}

}  // namespace

// Lets ids and names come in any JSON type. Strings are taken without quotes; numbers, lists and
// objects go through readable.
QString textOf(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QStringLiteral("None");
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(readable(v));
}

// The pointer points into list and holds only while list is alive and unchanged; null when no key
// matches.
const course_info* findCourse(const course_info_list& list, const QString& key) {
    for (const auto& entry : list)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

course_info_list coursesOf(const Json& catalogue) {
    const Json& list = member(catalogue, "courseList");
    if (!isNonEmptyList(list, "courseList")) throw QuorvelError(Kind::NoCourses, "未找到任何课程");
    course_info_list courses;
    for (const Json& c : list) {
        course_info info{textOf(member(c, "courseName")), textOf(member(c, "courseOpenId")),
                         textOf(member(c, "openClassId")), textOf(member(c, "termName")),
                         textOf(member(c, "assistTeacherName"))};
        // Null members take part as "None": course "X" with a null term and teacher "Y" has the
        // key "XNoneY".
        const QString key = info.courseName + info.termName + info.assistTeacherName;
        // A later course with the same key wins, in the first one's place.
        const auto known = std::find_if(courses.begin(), courses.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (known != courses.end())
            known->second = info;
        else
            courses.emplace_back(key, info);
    }
    return courses;
}

// Returns a reference into processList, so the caller must keep that reply alive while using the
// modules.
const Json& modulesOf(const Json& processList) {
    const Json& modules = member(member(processList, "progress"), "moduleList");
    if (!isNonEmptyList(modules, "moduleList"))
        throw QuorvelError(Kind::NoModules, "没有获取到任何模块信息");
    return modules;
}

// Works on a copy, as each topic is given a member the reply lacks. Having no topics is no error,
// unlike having no modules: the empty array just gives the caller nothing to walk.
Json topicsOf(const Json& topicList, const Json& moduleId) {
    Json topics = member(topicList, "topicList");
    if (!isNonEmptyList(topics, "topicList")) return Json::array();
    for (Json& topic : topics) {
        if (!topic.is_object()) throwNotAnObject("topic");
        topic["modelId"] = moduleId;
    }
    return topics;
}

void logNoCells() {
    Log::line(QStringLiteral("该topic前下未发现任何cell"));
}

void throwNotAnObject(const char* what) {
    throw QuorvelError(Kind::NotThePlatform, std::string("a ") + what + " is not an object");
}

void appendCells(const Json& cellList, const Json& topic, std::vector<Json>& cells) {
    forEachCell(cellList, topic, [&](const Json& cell, const Json& modelId) {
        Json copy = cell;
        copy["modelId"] = modelId;
        cells.push_back(std::move(copy));
    });
}

// After a stored failure the remaining cells add no leaves, yet forEachCell still goes through
// them, so a cell that is not an object throws at once even then.
void Leaves::add(const Json& cellList, const Json& topic) {
    forEachCell(cellList, topic, [&](const Json& cell, const Json& modelId) {
        if (failure) return;
        // Leaves added before the throw stay: if a group's third child is bad, its first two are
        // still logged by finish.
        try {
            addLeavesOf(cell, textOf(modelId));
        } catch (...) {
            failure = std::current_exception();
        }
        // Outside the try, so this ends the walk directly instead of being stored. It is checked
        // after each whole cell: exactly 100000 leaves pass, and a group may go over by its
        // children before it throws.
        if (leaves.size() > kMaxLeaves)
            throw QuorvelError(Kind::NotThePlatform, "the course lists more than " +
                                                         std::to_string(kMaxLeaves) + " cells");
    });
}

void Leaves::addLeavesOf(const Json& cell, const QString& modelId) {
    auto addLeaf = [&](const Json& leaf) {
        leaves.push_back(cell_info{textOf(member(leaf, "Id")), stringMember(leaf, "categoryName"),
                                   stringMember(leaf, "cellName"), modelId});
    };
    const Json& category = member(cell, "categoryName");
    if (category.is_string() && category.get<std::string>() == kGroupCategory) {
        const Json& children = member(cell, "childNodeList");
        // Missing, null and any other value that is not a list fail alike.
        if (!children.is_array()) throwNotAList("childNodeList");
        // Only one level is opened: a child that is itself a group becomes a leaf. Children take
        // the module id of the group's topic.
        for (const Json& child : children) addLeaf(child);
    } else {
        addLeaf(cell);
    }
}

// Call once, after the last add, as the leaves are moved out. Logging comes before the rethrow so
// that the log shows how far the walk got.
cells_order_list Leaves::finish() {
    for (const cell_info& leaf : leaves)
        Log::line(QStringLiteral("扫描到课件：") + boundedText(leaf.cellName) +
                  QStringLiteral("-->") + boundedText(leaf.categoryName));
    if (failure) std::rethrow_exception(failure);
    return std::move(leaves);
}
