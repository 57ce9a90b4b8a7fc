// What the platform's catalogue and course-tree replies mean: the courses of
// the catalogue, and a course's modules, topics and cells down to its leaves.
#pragma once

#include <QString>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "json.h"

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

// A member as text: strings as they are, numbers in decimal, null as "None".
QString textOf(const Json& v);
const course_info* findCourse(const course_info_list& list, const QString& key);
void logNoCells();
[[noreturn]] void throwNotAnObject(const char* what);

// Each of these throws a QuorvelError when the reply is not what the platform
// sends. The catalogue's courses; NoCourses when it lists none.
course_info_list coursesOf(const Json& catalogue);
// A process list's modules; NoModules when it has none.
const Json& modulesOf(const Json& processList);
// A topic list's topics, each given its module's id; empty when it has none.
Json topicsOf(const Json& topicList, const Json& moduleId);
// Each cell of a cell list that has some, given its topic's module id; one
// log line and no call when it has none.
template <typename F>
void forEachCell(const Json& cellList, const Json& topic, F take);
// Appends a cell list's cells, each given its topic's module id.
void appendCells(const Json& cellList, const Json& topic, std::vector<Json>& cells);

// The leaf cells of a walk in walk order, a grouping cell replaced by its
// children. Each cell is made a leaf as its reply comes, so that no reply's
// JSON outlives its own: what a walk holds grows with its leaves only.
class Leaves {
public:
    // Far beyond any course: a platform that lists more is not one.
    static constexpr std::size_t kMaxLeaves = 100000;

    // Takes the cells of one cell list. A cell that is no leaf is kept as the
    // walk's failure for finish(); one that is not an object fails at once.
    void add(const Json& cellList, const Json& topic);
    // Logs each leaf as found, then throws the failure of the first cell that
    // was no leaf, as reading every reply before any leaf would.
    cells_order_list finish();

private:
    void addLeavesOf(const Json& cell, const QString& modelId);

    cells_order_list leaves;
    std::exception_ptr failure;
};

template <typename F>
void forEachCell(const Json& cellList, const Json& topic, F take) {
    const Json& list = member(cellList, "cellList");
    if (!isNonEmptyList(list, "cellList")) {
        logNoCells();
        return;
    }
    const Json& modelId = member(topic, "modelId");
    for (const Json& cell : list) {
        if (!cell.is_object()) throwNotAnObject("cell");
        take(cell, modelId);
    }
}
