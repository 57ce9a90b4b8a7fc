// Every platform reply the client reads, as any bytes: the in-process simulated
// platform answers one endpoint with the input (the first byte picks which, and
// the charset), and the client goes through the step that reads it. Failures
// must come out as the client's own results or QuorvelError, never a crash.
//
// First byte of an input, c: endpoint c % 6 (0 login, 1 course list, 2 modules,
// 3 topics, 4 cells, 5 posts); bit 3 set: the reply is labelled GBK.
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "jsontext.h"
#include "log.h"
#include "quorvelcore.h"
#include "simserver.h"

namespace {

const char* const kPaths[] = {
    "/api/common/login/login",
    "/api/student/learning/getLearnningCourseList",
    "/api/study/process/getProcessList",
    "/api/study/process/getTopicByModuleId",
    "/api/study/process/getCellByTopicId",
    "/api/common/Directory/addCellActivity",
};
const QString kCourseKey = QStringLiteral("F2026秋老师");

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_replies: %s\n", what);
    std::abort();
}

nlohmann::ordered_json fixture() {
    return jsonOf(R"({
      "users": [{"userName": "stu", "userPwd": "pw", "userId": "u-1", "displayName": "S",
                 "courses": ["c-f"]}],
      "courses": [{"courseOpenId": "c-f", "openClassId": "k-f", "courseName": "F",
                   "termName": "2026秋", "assistTeacherName": "老师",
                   "modules": [{"id": "m1", "name": "M", "topics": [{"id": "t1", "name": "T",
                     "cells": [{"Id": "x1", "categoryName": "视频", "cellName": "一"},
                               {"Id": "g1", "categoryName": "子节点", "cellName": "组",
                                "childNodeList": [{"Id": "x2", "categoryName": "文档",
                                                   "cellName": "二"}]}]}]}]}]
    })");
}

// A bulk run without pauses.
class NoPauses : public Pacer {
public:
    bool sleepSeconds(int, RunStop&) override { return true; }
};

class FirstDraw : public RandomSource {
public:
    int uniform(int lo, int) override { return lo; }
};

struct World {
    std::unique_ptr<QTemporaryDir> folder{newFuzzFolder()};  // the working folder: file.json
    sim::SimServer server{fixture()};
    std::unique_ptr<quorvel> client;
};
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::setSink([](const QString&) {});
    world = new World;
    if (!world->folder->isValid() || !QDir::setCurrent(world->folder->path()))
        fail("no working folder");
    if (!world->server.start()) fail("the simulated platform did not start");
    world->client = std::make_unique<quorvel>(
        Endpoint{world->server.origin(), "https://www.quorvel.test", "", world->server.caPem()});
    world->client->http().setTimeLimits(
        {std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)});
    world->client->setPacing(std::make_shared<NoPauses>(), std::make_shared<FirstDraw>());
    // One real login: its session cookie serves every later request.
    if (world->client->login(QStringLiteral("stu"), QStringLiteral("pw"), QString()) != 1)
        fail("the first login failed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int endpoint = data[0] % 6;
    const std::string charset = (data[0] & 8) ? "gbk" : "utf-8";
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    QFile::remove(QStringLiteral("file.json"));  // every run starts from the first cell

    sim::SimServer& server = world->server;
    quorvel& client = *world->client;
    server.clearFaults();
    server.clearRequests();
    server.failOn(kPaths[endpoint], 0,
                  sim::Fault::reply(200, body, "application/json; charset=" + charset));

    switch (endpoint) {
        case 0: {
            // A reply without a cookie leaves the first session in place.
            const int result = client.login(QStringLiteral("stu"), QStringLiteral("pw"), QString());
            if (result != 1 && result != 0 && result != -1 && result != -2 && result != -16)
                fail("login returned a result it never gives");
            break;
        }
        case 1:
            try {
                client.getCourseList();
            } catch (const QuorvelError&) {
            }
            break;
        case 2:
        case 3:
        case 4:
            client.parseCellInfo(kCourseKey);
            break;
        default: {
            const RunOutcome ran = client.doFlashComment1(kCourseKey, 1 + size % 4, QString());
            if (ran.finished() && client.finishedCourseNum != 2)
                fail("a whole run did not count both cells");
            break;
        }
    }
    return 0;
}
