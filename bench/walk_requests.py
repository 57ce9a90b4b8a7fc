#!/usr/bin/python3
"""The walk of a course as a Python script with one `requests` session does
it, one request after another: the peer the program's walk is measured
against.

  walk_requests.py ORIGIN CA_FILE USER PASSWORD

Prints "walk_ms W requests R".
"""

import sys
import time

import requests


def main(origin, ca, user, password):
    session = requests.Session()
    session.headers.update({"Origin": "https://www.quorvel.test",
                            "X-Requested-With": "XMLHttpRequest"})

    def post(path, **fields):
        # Per request: a session's verify loses to REQUESTS_CA_BUNDLE in the environment.
        reply = session.post(origin + path, data=fields, timeout=60, verify=ca)
        reply.raise_for_status()
        return reply.json()

    if post("/api/common/login/login", userName=user, userPwd=password,
            verifyCode="").get("code") != 1:
        sys.exit("login refused")
    start = time.monotonic()
    requests_sent = 0
    courses = post("/api/student/learning/getLearnningCourseList")["courseList"]
    requests_sent += 1
    course = courses[0]
    ids = {"courseOpenId": course["courseOpenId"], "openClassId": course["openClassId"]}
    modules = post("/api/study/process/getProcessList", **ids)["progress"]["moduleList"]
    requests_sent += 1
    cells = 0
    for module in modules:
        topics = post("/api/study/process/getTopicByModuleId",
                      courseOpenId=ids["courseOpenId"], moduleId=module["id"])["topicList"]
        requests_sent += 1
        for topic in topics or []:
            cells += len(post("/api/study/process/getCellByTopicId", topicId=topic["id"],
                              **ids)["cellList"] or [])
            requests_sent += 1
    walk_ms = (time.monotonic() - start) * 1000
    print(f"cells {cells}")
    print(f"walk_ms {walk_ms:.1f} requests {requests_sent}")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
