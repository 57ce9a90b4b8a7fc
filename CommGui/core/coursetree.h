// What the platform's catalogue and course-tree replies mean: the courses of
// the catalogue, and a course's modules, topics and cells down to its leaves.
#pragma once

#include <QString>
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

// Each of these throws a QuorvelError when the reply is not what the platform
// sends. The catalogue's courses; NoCourses when it lists none.
course_info_list coursesOf(const Json& catalogue);
// A process list's modules; NoModules when it has none.
const Json& modulesOf(const Json& processList);
// A topic list's topics, each given its module's id; empty when it has none.
Json topicsOf(const Json& topicList, const Json& moduleId);
// Appends a cell list's cells, each given its topic's module id; one log
// line and nothing appended when it has none.
void appendCells(const Json& cellList, const Json& topic, std::vector<Json>& cells);
// The leaf cells in walk order, a grouping cell replaced by its children, each
// logged as it is found.
cells_order_list leavesOf(const std::vector<Json>& cells);
