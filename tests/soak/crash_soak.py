#!/usr/bin/env python3
"""Crash soak of the bulk run: kills soak_driver with SIGKILL at random moments.

quorvel-sim runs as a separate process with a course of CELLS cells and
records every request. Each kill lands somewhere in start-up, login, listing,
walk, posts and saves. After each one:
  - file.json parses and its bytes are exactly json.dumps of its content;
  - nothing but the run's own count changed (another user's and another
    course's counts, other activity types, member order);
  - the run posted on the cells from the stored count on, in order, and the
    stored count is the posts the platform received, or one less (killed
    between a post and its save);
  - a lock file left by the killed run (file.json.lock) is taken over by the
    next run, never waited on.
Kills are spread over rounds, one activity type per round; each round ends
with a run left alone, which must post exactly on the remaining cells.

    crash_soak.py --sim PATH --driver PATH [--kills 50] [--cells 40] [--seed N]

Everything stays on 127.0.0.1; every run and wait is bounded in time.
"""

import argparse
import collections
import copy
import json
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

USER = "soak"
PASSWORD = "soak-pass-2026"  # a fixture account of the simulated platform
COURSE = "c-soak"
CLASS = "k-soak"
COURSE_KEY = "浸泡课程" + "2026秋" + "赵老师"
ACTIVITY = "/api/common/Directory/addCellActivity"
RUN_LIMIT_S = 60  # no run of the driver takes this long, even under a sanitizer


class SoakFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise SoakFailure(message)


def fixture(cells):
    """The soak course (cells leaves, one of them a group of two) and a second course."""
    leaves = []
    modules = []
    per_topic = 5
    n = 0
    m = 0
    while n < cells:
        m += 1
        topics = []
        for t in range(1, 3):
            if n >= cells:
                break
            items = []
            for _ in range(per_topic):
                if n >= cells:
                    break
                if n == 7 and cells - n >= 2:
                    # A group whose two children are leaves in its place.
                    children = []
                    for _ in range(2):
                        n += 1
                        cid = "soak-x%d" % n
                        leaves.append(cid)
                        children.append({"Id": cid, "categoryName": "文档", "cellName": "练习%d" % n})
                    items.append({"Id": "soak-g%d" % n, "categoryName": "子节点",
                                  "cellName": "课后练习", "childNodeList": children})
                    continue
                n += 1
                cid = "soak-x%d" % n
                leaves.append(cid)
                items.append({"Id": cid, "categoryName": "视频", "cellName": "第%d节" % n})
            topics.append({"id": "soak-m%d-t%d" % (m, t), "name": "话题", "cells": items})
        modules.append({"id": "soak-m%d" % m, "name": "模块%d" % m, "topics": topics})
    soak = {"courseOpenId": COURSE, "openClassId": CLASS, "courseName": "浸泡课程",
            "termName": "2026秋", "assistTeacherName": "赵老师", "modules": modules}
    side = {"courseOpenId": "c-side", "openClassId": "k-side", "courseName": "Side",
            "termName": "2026春", "assistTeacherName": None,
            "modules": [{"id": "side-m1", "topics": [{"id": "side-t1", "cells": [
                {"Id": "side-x1", "categoryName": "视频", "cellName": "one"}]}]}]}
    user = {"userName": USER, "userPwd": PASSWORD, "userId": "u-soak", "displayName": "Soak",
            "courses": ["c-side", COURSE]}
    return {"users": [user], "courses": [side, soak]}, leaves


# Another user's counts, a listed course's and a course no longer listed: none may change.
SEEDED = {
    "王五": {"c-other": {"1": 7, "2": 0, "3": 3, "4": 1}},
    USER: {"c-side": {"1": 5, "2": 1, "3": 0, "4": 2},
           "c-gone": {"1": 9, "2": 9, "3": 9, "4": 9}},
}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Sim:
    def __init__(self, exe, work, fixture_path):
        self.record = os.path.join(work, "received.jsonl")
        self.certs = os.path.join(work, "certs")
        self.log = open(os.path.join(work, "sim.log"), "wb")
        self.proc = subprocess.Popen(
            [exe, "--port", "0", "--fixture", fixture_path, "--cert-dir", self.certs,
             "--record", self.record],
            stdout=subprocess.PIPE, stderr=self.log)
        deadline = time.monotonic() + 20
        line = b""
        while time.monotonic() < deadline and not line.endswith(b"\n"):
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                line += chunk
        check(line.startswith(b"listening on https://127.0.0.1:"),
              "quorvel-sim did not start: %r" % line)
        self.origin = line.split()[2].decode()
        self.listening_sockets = self.sockets()  # before any client connects
        self.ca = os.path.join(self.certs, "ca.pem")

    def size(self):
        return os.path.getsize(self.record) if os.path.exists(self.record) else 0

    def sockets(self):
        """How many sockets the platform's process has open."""
        fd_dir = "/proc/%d/fd" % self.proc.pid
        count = 0
        for fd in os.listdir(fd_dir):
            try:
                count += os.readlink(os.path.join(fd_dir, fd)).startswith("socket:")
            except OSError:
                pass
        return count

    def settle(self):
        """Waits until the requests a driver had sent are all recorded: the
        platform records each before it is done with the connection, and closes
        the connection's socket once it has read to its end, a killed driver's
        too."""
        deadline = time.monotonic() + RUN_LIMIT_S
        while self.sockets() > self.listening_sockets:
            if time.monotonic() >= deadline:
                raise SoakFailure("quorvel-sim kept a finished driver's connection for %d s"
                                  % RUN_LIMIT_S)
            time.sleep(0.01)

    def requests_since(self, offset):
        with open(self.record, "rb") as f:
            f.seek(offset)
            data = f.read()
        return [json.loads(line) for line in data.splitlines() if line.strip()]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise SoakFailure("quorvel-sim did not stop on SIGTERM")
        self.log.close()
        # Under a sanitizer a report at exit shows only as this status.
        check(rc == 0, "quorvel-sim ended with status %d (see sim.log)" % rc)


class Soak:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.run_dir = os.path.join(work, "run")
        os.makedirs(self.run_dir)
        fx, self.leaves = fixture(args.cells)
        fixture_path = os.path.join(work, "fixture.json")
        with open(fixture_path, "w", encoding="utf-8") as f:
            json.dump(fx, f, ensure_ascii=False)
        self.file = os.path.join(self.run_dir, "file.json")
        self.lock = self.file + ".lock"
        seeded = copy.deepcopy(SEEDED)
        # A long history of another account makes every save take a few milliseconds,
        # so that kills also land inside writes.
        seeded["历史"] = {"h-%d" % i: {"1": i % 7, "2": 0, "3": 1, "4": i % 3}
                        for i in range(args.history)}
        write_bytes(self.file, json.dumps(seeded).encode())
        print("file.json: %d bytes at the start" % os.path.getsize(self.file))
        self.sim = Sim(args.sim, work, fixture_path)
        self.rng = random.Random(args.seed)
        self.runs = 0
        self.kills = 0
        self.phases = collections.Counter()
        self.worst = 0
        self.twice = 0
        self.extra = 0
        self.lost_kills = 0
        self.temp_files = 0
        self.stale_locks = 0

    def start_driver(self, cwd, ctype):
        self.runs += 1
        env = dict(os.environ, BRISVANE_SOAK_PASSWORD=PASSWORD)
        log = open(os.path.join(self.work, "driver-%03d.log" % self.runs), "wb")
        proc = subprocess.Popen(
            [self.args.driver, "--origin", self.sim.origin, "--ca", self.sim.ca, "--user", USER,
             "--course", COURSE_KEY, "--type", str(ctype),
             "--ms-per-second", str(self.args.ms_per_second),
             "--seed", str(self.rng.randrange(1 << 31))],
            cwd=cwd, env=env, stdout=log, stderr=subprocess.STDOUT)
        return proc, log

    def finish(self, proc, log, kill_after):
        """Returns True when the driver was killed, False when it ended by itself."""
        killed = False
        try:
            if kill_after is not None:
                try:
                    proc.wait(timeout=kill_after)
                except subprocess.TimeoutExpired:
                    self.open_at_kill = self.open_files(proc.pid)
                    proc.send_signal(signal.SIGKILL)
                    killed = True
            rc = proc.wait(timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise SoakFailure("run %d took over %d s" % (self.runs, RUN_LIMIT_S))
        finally:
            log.close()
        # A run may end by itself just as the kill is sent.
        killed = killed and rc != 0
        if killed:
            check(rc == -signal.SIGKILL, "run %d: status %d after SIGKILL" % (self.runs, rc))
        else:
            check(rc == 0, "run %d ended with status %d (see driver-%03d.log)"
                  % (self.runs, rc, self.runs))
        return killed

    def open_files(self, pid):
        """What of the working folder the driver has open: "read", "write" or ""."""
        fd_dir = "/proc/%d/fd" % pid
        found = ""
        try:
            for fd in os.listdir(fd_dir):
                try:
                    target = os.readlink(os.path.join(fd_dir, fd))
                except OSError:
                    continue
                if not target.startswith(self.run_dir + "/"):
                    continue
                # The writer writes file.json.tmp-XXXXXX and renames it over file.json.
                if target == self.lock:
                    continue
                if target == self.file:
                    found = found or "read"
                else:
                    found = "write"
        except OSError:
            pass
        return found

    def calibrate(self):
        """Times a whole run and a run with nothing left, in a folder of their own."""
        cal = os.path.join(self.work, "calibration")
        os.makedirs(cal)
        shutil.copy(self.file, os.path.join(cal, "file.json"))
        times = []
        for _ in range(2):
            start = time.monotonic()
            proc, log = self.start_driver(cal, 1)
            self.finish(proc, log, None)
            times.append(time.monotonic() - start)
        walk = times[1]
        per_cell = max((times[0] - times[1]) / len(self.leaves), 0.001)
        return walk, per_cell

    def stored(self, state, ctype):
        return state.get(USER, {}).get(COURSE, {}).get(str(ctype), 0)

    def one_run(self, ctype, kill_after):
        """One driver run and every check after it; returns (killed, posted cells)."""
        before = read_bytes(self.file)
        prev = json.loads(before)
        offset = self.sim.size()
        temps_before = set(self.temp_names())
        lock_before = os.path.exists(self.lock)
        self.open_at_kill = ""
        proc, log = self.start_driver(self.run_dir, ctype)
        killed = self.finish(proc, log, kill_after)
        self.sim.settle()
        lock_after = os.path.exists(self.lock)
        if lock_before and not killed:
            # Its holder is dead; had the run waited for it, it would have failed.
            self.stale_locks += 1
        check(killed or not lock_after, "run %d left file.json.lock behind" % self.runs)

        after = read_bytes(self.file)
        try:
            cur = json.loads(after)
        except ValueError as e:
            raise SoakFailure("run %d: file.json does not parse: %s" % (self.runs, e))
        check(json.dumps(cur).encode() == after,
              "run %d: file.json is not in the program's format: %r" % (self.runs, after[:200]))

        # Everything but this run's count stays as it was, member order included.
        expected = copy.deepcopy(prev)
        if COURSE in cur.get(USER, {}) and COURSE not in expected.get(USER, {}):
            expected[USER][COURSE] = {"1": 0, "2": 0, "3": 0, "4": 0}
        if COURSE in expected.get(USER, {}):
            expected[USER][COURSE][str(ctype)] = self.stored(cur, ctype)
        check(json.dumps(expected).encode() == after,
              "run %d: file.json changed beyond the run's count:\n before %s\n after  %s"
              % (self.runs, before.decode(), after.decode()))

        requests = self.sim.requests_since(offset)
        posts = [r for r in requests if r["path"] == ACTIVITY]
        for r in posts:
            form = r["form"]
            check(r["user"] == USER and form.get("courseOpenId") == COURSE
                  and form.get("openClassId") == CLASS
                  and form.get("activityType") == str(ctype),
                  "run %d: a post of another account, course or type: %r" % (self.runs, r))
        cells = [r["form"]["cellId"] for r in posts]
        s0, s1 = self.stored(prev, ctype), self.stored(cur, ctype)
        check(cells == self.leaves[s0:s0 + len(cells)],
              "run %d: stored %d, then posted on %r" % (self.runs, s0, cells))
        lost = s0 + len(cells) - s1
        check(lost in (0, 1), "run %d: stored %d -> %d after %d posts"
              % (self.runs, s0, s1, len(cells)))
        self.worst = max(self.worst, lost)
        self.lost_kills += lost

        new_temps = set(self.temp_names()) - temps_before
        if killed:
            self.kills += 1
            if new_temps or self.open_at_kill == "write":
                phase = "inside a file.json write"
            elif lock_after:
                phase = "holding file.json.lock (a read or a save)"
            elif self.open_at_kill == "read":
                phase = "inside a file.json read (listing, resume or a save's check)"
            elif not cells:
                phase = "before the first post (start-up, login, listing, walk)"
            elif lost:
                phase = "between a post and its save"
            else:
                phase = "in the pauses between cells"
            self.phases[phase] += 1
            self.temp_files += len(new_temps)
        else:
            check(not new_temps, "run %d left %r" % (self.runs, sorted(new_temps)))
            check(s1 == len(self.leaves) and lost == 0,
                  "run %d: ended with %d of %d stored" % (self.runs, s1, len(self.leaves)))
        # A killed write's temporary file is litter, not state: clear it for the next check.
        for name in new_temps:
            os.remove(os.path.join(self.run_dir, name))
        return killed, cells

    def temp_names(self):
        # The writer writes next to the file under file.json.tmp-XXXXXX and renames;
        # the lock file is no temporary: the next run takes it over.
        return [n for n in os.listdir(self.run_dir)
                if n.startswith("file.json.") and n != "file.json.lock"]

    def round(self, ctype, kills, walk, per_cell):
        """Up to `kills` killed runs on one type, then a run that must finish the course."""
        state = json.loads(read_bytes(self.file))
        if self.stored(state, ctype):
            # A type used by an earlier round starts again from nothing.
            state[USER][COURSE][str(ctype)] = 0
            write_bytes(self.file, json.dumps(state).encode())
        posted = collections.Counter()
        lost_before = self.lost_kills
        done = 0
        while done < kills:
            # From the start to a few cells into the posts, short of the course's end:
            # about half the kills land before the first post, the rest among posts,
            # saves and pauses.
            left = len(self.leaves) - self.stored(json.loads(read_bytes(self.file)), ctype)
            window = walk + min(6, max(left - 2, 0)) * per_cell
            killed, cells = self.one_run(ctype, self.rng.uniform(0, window))
            posted.update(cells)
            if not killed:
                break  # the course was finished before the kill came
            done += 1
        else:
            remaining = self.leaves[self.stored(json.loads(read_bytes(self.file)), ctype):]
            killed, cells = self.one_run(ctype, None)
            check(cells == remaining, "the last run posted on %r, not on %r" % (cells, remaining))
            posted.update(cells)
        check(set(posted) == set(self.leaves), "type %d: cells never posted" % ctype)
        # Each kill between a post and its save costs one repeated post, no more.
        extra = sum(n - 1 for n in posted.values())
        check(extra == self.lost_kills - lost_before,
              "type %d: %d repeated posts after %d kills between a post and its save"
              % (ctype, extra, self.lost_kills - lost_before))
        self.twice += sum(1 for n in posted.values() if n > 1)
        self.extra += extra
        return done

    def run(self):
        walk, per_cell = self.calibrate()
        print("calibration: start-up to end of walk %.0f ms, then %.1f ms a cell"
              % (walk * 1000, per_cell * 1000))
        per_round = -(-self.args.kills // 4)
        ctype = 0
        while self.kills < self.args.kills:
            ctype = ctype % 4 + 1
            self.round(ctype, min(per_round, self.args.kills - self.kills), walk, per_cell)
        self.sim.stop()
        print("kills: %d over %d runs" % (self.kills, self.runs))
        for phase, n in sorted(self.phases.items(), key=lambda x: -x[1]):
            print("  %3d %s" % (n, phase))
        print("worst count difference: %d" % self.worst)
        print("cells posted twice: %d (repeated posts: %d)" % (self.twice, self.extra))
        print("temporary files left by killed writes: %d" % self.temp_files)
        print("locks of killed runs taken over by a run that finished: %d" % self.stale_locks)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sim", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--kills", type=int, default=50)
    ap.add_argument("--cells", type=int, default=40)
    ap.add_argument("--ms-per-second", type=int, default=2)
    ap.add_argument("--history", type=int, default=5000,
                    help="courses of another account in file.json")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep", action="store_true", help="keep the working folder")
    args = ap.parse_args()
    check(args.cells >= 30, "the soak course needs at least 30 cells")
    return run_checks(args, "crash soak", "brisvane-soak-", Soak)


def run_checks(args, title, prefix, make):
    """Runs make(args, work).run() in a new folder, kept when a check fails."""
    args.sim, args.driver = os.path.abspath(args.sim), os.path.abspath(args.driver)
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 31)
    print("seed: %d (rerun with --seed %d)" % (args.seed, args.seed))
    work = tempfile.mkdtemp(prefix=prefix)
    checks = None
    try:
        checks = make(args, work)
        checks.run()
    except SoakFailure as e:
        print("%s FAILED: %s" % (title, e))
        print("working folder kept: %s" % work)
        return 1
    finally:
        if checks and checks.sim.proc.poll() is None:
            checks.sim.proc.kill()
            checks.sim.proc.wait()
    if args.keep:
        print("working folder: %s" % work)
    else:
        shutil.rmtree(work)
    return 0

if __name__ == "__main__":
    sys.exit(main())
