/*
 * Builds the nested JSON for courses and for one account enrolled on them by id.
 */
#include "coursefixtures.h"

Json plainCourse(const std::string& id, const std::string& name, int cells) {
    Json list = Json::array();
    // With cells 2 this adds x1 and x2; with 0 the list stays an empty array, not null.
    for (int i = 1; i <= cells; ++i)
        list.push_back(
            {{"Id", "x" + std::to_string(i)}, {"categoryName", "视频"}, {"cellName", "节"}});
    Json course = {{"courseOpenId", id},
                   {"openClassId", "k-" + id},
                   {"courseName", name},
                   {"termName", "T"},
                   {"assistTeacherName", "师"}};
    // The extra braces make modules and topics arrays of one object each.
    course["modules"] = {{{"id", "m1"}, {"topics", {{{"id", "t1"}, {"cells", list}}}}}};
    return course;
}

Json oneStudent(const Json& courses) {
    Json ids = Json::array();
    // Enrolment goes by courseOpenId, so a course without that key throws here.
    for (const Json& course : courses) ids.push_back(course.at("courseOpenId"));
    Json student = {{"userName", "stu"},
                    {"userPwd", "pw"},
                    {"userId", "u"},
                    {"displayName", "S"},
                    {"courses", ids}};
    return {{"users", Json::array({student})}, {"courses", courses}};
}
