#!/usr/bin/env python3
"""Two clients in one working folder, and a platform that forgets its sessions.

Two soak_driver processes (two accounts, each on its own course, as two
windows started in one folder) run at the same moment against one quorvel-sim,
round after round, with no pauses, so that their listings and saves of
file.json overlap. After each round:
  - file.json parses and is in the program's format;
  - both accounts' final counts are their courses' lengths;
  - a third account's records, and everything else, are exactly as before;
  - each account posted on each of its cells once.
Then one account runs from two folders at once, as from two windows started in
two folders: the second run is refused before its first post, naming the
first's process, while another account runs beside the first. Then one run has
its session forgotten by the platform (SIGUSR1 to quorvel-sim) half-way: it
must end with the count of the posts the platform accepted, and a later run (a
new login) posts on exactly the cells left.

    shared_folder.py --sim PATH --driver PATH [--rounds 10] [--seed N]
"""

import argparse
import copy
import json
import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from crash_soak import (ACTIVITY, RUN_LIMIT_S, Sim, SoakFailure, check, read_bytes,  # noqa: E402
                        run_checks, write_bytes)

PASSWORD = "shared-pass-2026"
ACCOUNTS = {
    # account: (courseOpenId, course key, cells)
    "甲": ("c-jia", "甲课" + "2026秋" + "钱老师", 24),
    "乙": ("c-yi", "乙课" + "2026秋" + "孙老师", 20),
}
# A third account's records (with a long history, so that saves take a few
# milliseconds and overlap): none may change.
THIRD = "丙"


def fixture():
    users, courses, leaves = [], [], {}
    for user, (cid, _, cells) in ACCOUNTS.items():
        leaves[user] = ["%s-x%d" % (cid, i) for i in range(1, cells + 1)]
        name = cid.split("-")[1]
        courses.append({
            "courseOpenId": cid, "openClassId": "k-" + name,
            "courseName": {"c-jia": "甲课", "c-yi": "乙课"}[cid], "termName": "2026秋",
            "assistTeacherName": {"c-jia": "钱老师", "c-yi": "孙老师"}[cid],
            "modules": [{"id": cid + "-m1", "topics": [{"id": cid + "-t1", "cells": [
                {"Id": x, "categoryName": "视频", "cellName": x} for x in leaves[user]]}]}]})
        users.append({"userName": user, "userPwd": PASSWORD, "userId": "u-" + name,
                      "displayName": name, "courses": [cid]})
    return {"users": users, "courses": courses}, leaves


class Shared:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.run_dir = os.path.join(work, "run")
        os.makedirs(self.run_dir)
        fx, self.leaves = fixture()
        fixture_path = os.path.join(work, "fixture.json")
        with open(fixture_path, "w", encoding="utf-8") as f:
            json.dump(fx, f, ensure_ascii=False)
        self.file = os.path.join(self.run_dir, "file.json")
        self.third = {THIRD: {"h-%d" % i: {"1": i % 5, "2": 1, "3": 0, "4": i % 3}
                              for i in range(args.history)}}
        self.sim = Sim(args.sim, work, fixture_path)
        self.rng = random.Random(args.seed)
        self.runs = 0

    def start(self, user, ms_per_second, cwd=None, gate=None):
        """A driver's run; with gate, it waits after its first cell until that file exists."""
        self.runs += 1
        _, key, _ = ACCOUNTS[user]
        log = open(self.log_path(self.runs), "wb")
        proc = subprocess.Popen(
            [self.args.driver, "--origin", self.sim.origin, "--ca", self.sim.ca, "--user", user,
             "--course", key, "--type", str(self.ctype), "--ms-per-second", str(ms_per_second),
             "--seed", str(self.rng.randrange(1 << 31))] + (["--gate", gate] if gate else []),
            cwd=cwd or self.run_dir, env=dict(os.environ, BRISVANE_SOAK_PASSWORD=PASSWORD),
            stdout=log, stderr=subprocess.STDOUT)
        return proc, log, self.runs

    def log_path(self, n):
        return os.path.join(self.work, "driver-%03d.log" % n)

    def wait(self, run, expected_rc):
        proc, log, n = run
        try:
            rc = proc.wait(timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise SoakFailure("run %d took over %d s" % (n, RUN_LIMIT_S))
        finally:
            log.close()
        check(rc == expected_rc, "run %d ended with status %d, not %d (see driver-%03d.log)"
              % (n, rc, expected_rc, n))

    def posts_since(self, offset, user):
        return [r["form"]["cellId"] for r in self.sim.requests_since(offset)
                if r["path"] == ACTIVITY and r["form"].get("courseOpenId") == ACCOUNTS[user][0]]

    def await_posts(self, offset, user, count, run=None):
        """user's posts since offset once there are count, run has ended or
        RUN_LIMIT_S have passed. The platform's record is a file with no event
        to wait on: it is read again every 10 ms."""
        deadline = time.monotonic() + RUN_LIMIT_S
        while True:
            made = self.posts_since(offset, user)
            if (len(made) >= count or (run and run[0].poll() is not None)
                    or time.monotonic() >= deadline):
                return made
            time.sleep(0.01)

    def stored(self, user):
        cid = ACCOUNTS[user][0]
        return json.loads(read_bytes(self.file)).get(user, {}).get(cid, {}).get(str(self.ctype))

    def check_file(self, what, counts):
        after = read_bytes(self.file)
        try:
            cur = json.loads(after)
        except ValueError as e:
            raise SoakFailure("%s: file.json does not parse: %s" % (what, e))
        check(json.dumps(cur).encode() == after, "%s: file.json is not in the program's format"
              % what)
        expected = copy.deepcopy(self.third)
        for user, count in counts.items():
            zeros = {"1": 0, "2": 0, "3": 0, "4": 0}
            zeros[str(self.ctype)] = count
            expected[user] = {ACCOUNTS[user][0]: zeros}
        check(cur == expected, "%s: file.json holds %s" % (what, {
            u: v for u, v in cur.items() if u != THIRD}) + (
            "" if cur.get(THIRD) == self.third[THIRD] else "; the third account's records changed"))

    def round(self, r):
        """Both accounts list and run at once, from a file that has neither of them."""
        self.ctype = r % 4 + 1
        write_bytes(self.file, json.dumps(self.third).encode())
        offset = self.sim.size()
        runs = [self.start(user, 0) for user in ACCOUNTS]
        for run in runs:
            self.wait(run, 0)
        self.sim.settle()
        what = "round %d" % r
        for user in ACCOUNTS:
            check(self.posts_since(offset, user) == self.leaves[user],
                  "%s: %s did not post once on each cell" % (what, user))
        self.check_file(what, {u: len(self.leaves[u]) for u in ACCOUNTS})

    def one_account_two_folders(self):
        """One account from two folders: the second run is refused before its
        first post, naming the first's process; another account runs beside."""
        self.ctype = 2
        first_user, other_user = "甲", "乙"
        other_dir = os.path.join(self.work, "other")
        os.makedirs(other_dir)
        write_bytes(self.file, json.dumps(self.third).encode())
        offset = self.sim.size()
        # 24 cells of 2 to 4 s at 200 ms a second, the second one only once the
        # other account has posted: the two then run side by side on any machine.
        gate = os.path.join(self.work, "other-posted")
        first = self.start(first_user, 200, gate=gate)
        try:
            check(self.await_posts(offset, first_user, 1, first),
                  "the first run made no post in %d s, or ended before it" % RUN_LIMIT_S)
            twin = self.start(first_user, 0, cwd=other_dir)
            self.wait(twin, 4)  # the run failed
            with open(self.log_path(twin[2]), encoding="utf-8", errors="replace") as f:
                said = f.read()
            named = "这一账号正在另一个窗口中发布（进程 %d）" % first[0].pid
            check(named in said,
                  "the second run of %s did not say %r: %r" % (first_user, named, said))
            other = self.start(other_user, 0, cwd=other_dir)
            self.await_posts(offset, other_user, 1, other)  # its end is checked below
            write_bytes(gate, b"")
            self.wait(other, 0)
            self.wait(first, 0)
        except SoakFailure:
            first[0].kill()  # not left waiting for its gate
            first[0].wait()
            raise
        self.sim.settle()
        for user in (first_user, other_user):
            check(self.posts_since(offset, user) == self.leaves[user],
                  "two folders: %s did not post once on each cell" % user)
        # Side by side: the other account posted while the first still did.
        order = [r["form"].get("courseOpenId") for r in self.sim.requests_since(offset)
                 if r["path"] == ACTIVITY]
        first_posts = [i for i, c in enumerate(order) if c == ACCOUNTS[first_user][0]]
        other_posts = [i for i, c in enumerate(order) if c == ACCOUNTS[other_user][0]]
        check(first_posts[0] < other_posts[0] < first_posts[-1],
              "two folders: %s did not run while %s ran" % (other_user, first_user))
        self.check_file("two folders", {first_user: len(self.leaves[first_user])})

    def forgotten_session(self):
        """The platform forgets its sessions in the middle of a run."""
        self.ctype = 1
        user = "甲"
        cells = self.leaves[user]
        write_bytes(self.file, json.dumps(self.third).encode())
        offset = self.sim.size()
        run = self.start(user, 20)
        check(len(self.await_posts(offset, user, 3, run)) >= 3,
              "fewer than 3 posts in %d s, or the run ended first" % RUN_LIMIT_S)
        self.sim.proc.send_signal(signal.SIGUSR1)
        self.wait(run, 4)  # the run failed
        self.sim.settle()
        requests = [r for r in self.sim.requests_since(offset) if r["path"] == ACTIVITY]
        accepted = [r["form"]["cellId"] for r in requests if r["user"] == user]
        check(3 <= len(accepted) < len(cells), "the session was dropped after %d posts"
              % len(accepted))
        check(requests[-1]["user"] == "", "the run went on after a refused post")
        check(accepted == cells[:len(accepted)], "posts out of order: %r" % accepted)
        check(self.stored(user) == len(accepted), "stored %r after %d accepted posts"
              % (self.stored(user), len(accepted)))
        offset = self.sim.size()
        self.wait(self.start(user, 0), 0)
        self.sim.settle()
        check(self.posts_since(offset, user) == cells[len(accepted):],
              "the next run did not post on exactly the cells left")
        self.check_file("after the forgotten session", {user: len(cells)})
        return len(accepted)

    def run(self):
        start = time.monotonic()
        for r in range(self.args.rounds):
            self.round(r)
        print("%d rounds of two clients in one folder: every count kept (%.1f s)"
              % (self.args.rounds, time.monotonic() - start))
        self.one_account_two_folders()
        print("one account from two folders: the second run refused, naming the first; "
              "another account ran beside it")
        accepted = self.forgotten_session()
        print("session forgotten after %d accepted posts: that count stored, the rest "
              "posted by the next run" % accepted)
        self.sim.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--history", type=int, default=3000,
                    help="courses of the third account in file.json")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep", action="store_true", help="keep the working folder")
    return run_checks(ap.parse_args(), "shared folder", "brisvane-shared-", Shared)

if __name__ == "__main__":
    sys.exit(main())
