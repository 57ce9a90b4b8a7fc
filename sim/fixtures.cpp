/*
 * Builds the JSON trees a simulated platform can serve: an object with the arrays "users" and
 * "courses". Small helpers each make one node and take its children as a finished array, so the
 * demo tree is written from the inside out, while the large one is filled by nested loops. A user
 * refers to courses by their courseOpenId, so the two arrays must be changed together. Keys keep
 * the order in which they are written, because the type is ordered_json.
 */
#include "fixtures.h"

#include <string>

namespace sim {

using Json = nlohmann::ordered_json;

namespace {

// A braced list whose items are all pairs starting with a string becomes a JSON object. Lists of
// children use Json::array instead, so that they are arrays whatever they hold.
Json cell(const char* id, const char* category, const char* name) {
    return {{"Id", id}, {"categoryName", category}, {"cellName", name}};
}

Json topic(const char* id, const char* name, Json cells) {
    return {{"id", id}, {"name", name}, {"cells", std::move(cells)}};
}

Json module(const char* id, const char* name, Json topics) {
    return {{"id", id}, {"name", name}, {"topics", std::move(topics)}};
}

// The teacher is a Json and not a C string so that it can be nullptr, which leaves the member
// present with the value null.
Json course(const char* openId, const char* classId, const char* name, const char* term,
            Json teacher, Json modules) {
    return {{"courseOpenId", openId},       {"openClassId", classId},
            {"courseName", name},           {"termName", term},
            {"assistTeacherName", teacher}, {"modules", std::move(modules)}};
}

}  // namespace

Json demoFixture() {
    // A group is a cell with a childNodeList. The list must be filled before group is used below,
    // since the topic gets a copy. The group has an Id of its own but is not among the six plain
    // cells, math-x1 to math-x6.
    Json group = cell("math-g1", "子节点", "课后练习");
    group["childNodeList"] =
        Json::array({cell("math-x4", "文档", "练习一"), cell("math-x5", "测验", "练习二")});
    Json math = course(
        "c-math", "k-math", "高等数学", "2026秋", nullptr,
        Json::array(
            {module(
                 "math-m1", "第一章 函数与极限",
                 Json::array({topic("math-t1", "1.1 函数",
                                    Json::array({cell("math-x1", "视频", "函数的概念"),
                                                 cell("math-x2", "文档", "函数的性质")})),
                              topic("math-t2", "1.2 极限",
                                    Json::array({cell("math-x3", "视频", "数列的极限"), group}))})),
             module("math-m2", "第二章 导数",
                    Json::array({topic("math-t3", "2.1 导数的概念",
                                       Json::array({cell("math-x6", "视频", "导数的定义")}))}))}));

    Json three = course(
        "c-three", "k-three", "Three cells", "2026春", "王老师",
        Json::array({module(
            "three-m1", "Only module",
            Json::array({topic(
                "three-t1", "Only topic",
                Json::array({cell("three-x1", "视频", "开场"), cell("three-x2", "文档", "讲义"),
                             cell("three-x3", "视频", "小结")}))}))}));

    Json english = course(
        "c-eng", "k-eng", "学术英语", "2026秋", "Li Wei",
        Json::array(
            {module("eng-m1", "Unit 1 Reading",
                    Json::array({topic("eng-t1", "Skimming",
                                       Json::array({cell("eng-x1", "文档", "Article"),
                                                    cell("eng-x2", "视频", "Lecture")}))}))}));

    // These entries repeat the courseOpenId values given to course() above; a renamed course must
    // be renamed here too.
    Json user = {{"userName", "demo"},
                 {"userPwd", "demo-pass-2026"},
                 {"userId", "u-demo"},
                 {"displayName", "演示同学"},
                 {"courses", Json::array({"c-math", "c-three", "c-eng"})}};
    return {{"users", Json::array({user})}, {"courses", Json::array({math, three, english})}};
}

// Ids are built from the parent's id, so they are unique across the course: module 2, topic 3,
// cell 1 gives "m2-t3-x1", named "Cell 2.3.1". Sizes 2, 3 and 4 give 2 x 3 x 4 = 24 cells. A count
// of zero or less leaves the array at that level empty.
Json largeFixture(int modules, int topics, int cells) {
    Json moduleList = Json::array();
    for (int m = 1; m <= modules; ++m) {
        const std::string mid = "m" + std::to_string(m);
        Json topicList = Json::array();
        for (int t = 1; t <= topics; ++t) {
            const std::string tid = mid + "-t" + std::to_string(t);
            Json cellList = Json::array();
            for (int c = 1; c <= cells; ++c) {
                const std::string suffix =
                    std::to_string(m) + "." + std::to_string(t) + "." + std::to_string(c);
                cellList.push_back({{"Id", tid + "-x" + std::to_string(c)},
                                    {"categoryName", "视频"},
                                    {"cellName", "Cell " + suffix}});
            }
            // cellList can be moved out because each pass of the topic loop starts a new one;
            // topicList is handled the same way per module.
            topicList.push_back({{"id", tid},
                                 {"name", "Topic " + std::to_string(m) + "." + std::to_string(t)},
                                 {"cells", std::move(cellList)}});
        }
        moduleList.push_back({{"id", mid},
                              {"name", "Module " + std::to_string(m)},
                              {"topics", std::move(topicList)}});
    }
    Json user = {{"userName", "bench"},
                 {"userPwd", "bench-pass"},
                 {"userId", "u-bench"},
                 {"displayName", "Bench"},
                 {"courses", Json::array({"c-large"})}};
    return {{"users", Json::array({user})},
            {"courses", Json::array({course("c-large", "k-large", "Large course", "2026秋", nullptr,
                                            std::move(moduleList))})}};
}

}  // namespace sim
