#!/usr/bin/python3
"""The whole program end to end: the real binary in a real X window with real
pacing, against quorvel-sim as a separate process. Logs in by typing, picks
"Three cells" (three plain cells), starts the run, watches it to its end,
closes the window through WM_DELETE_WINDOW and confirms; then checks
file.json, what the simulated platform received and the program's output.

  e2e_window.py PROGRAM SIM PORT RUN_DIR

PROGRAM has https://127.0.0.1:PORT and RUN_DIR/certs/ca.pem compiled in.
Run it through run_e2e.sh, which provides the X server and the session bus.
"""

import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import window_session as ws  # noqa: E402

# The simulated platform's built-in demo account; its password is public.
USER = "demo"
PASSWORD = "demo-pass-2026"
# The course list reads 高等数学2026秋None, Three cells2026春王老师, 学术英语2026秋Li Wei.
COURSE_INDEX = 1
COURSE = ("c-three", "k-three")
CELLS = ["three-x1", "three-x2", "three-x3"]
SCANNED = ["扫描到课件：开场-->视频", "扫描到课件：讲义-->文档", "扫描到课件：小结-->视频"]
PHRASES = {"好", "good", "已学习", "1", "非常好", "讲的不错"}  # the pool of type 1
FILE_JSON = ('{"demo": {"c-math": {"1": 0, "2": 0, "3": 0, "4": 0}, '
             '"c-three": {"1": 3, "2": 0, "3": 0, "4": 0}, '
             '"c-eng": {"1": 0, "2": 0, "3": 0, "4": 0}}}').encode("ascii")
OUTCOME = "完成：共 3 个课件，全部已发布"  # the status line at the end, also logged
SESSION_TIMEOUT = 120  # the whole window session: its run takes 6 to 12 s, the rest 2 to 3 s
STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ")


def local_now():
    return time.strftime("%Y-%m-%d %H:%M:%S")


class Failed(Exception):
    pass


def listeners(port):
    """Listening TCP sockets on port, any address. The simulated platform binds
    with SO_REUSEPORT, so a second server on the port would not make it fail:
    it would share the connections."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                count += 1
    return count


def start_sim(sim, port, run_dir, record):
    """The simulated platform on port, or with port 0 on a free one it chooses;
    returns its process and its port."""
    taken = (f"port {port} is taken; the test's program is built for it "
             f"(reconfigure with -DBRISVANE_E2E_PORT=another)")
    if port and listeners(port):
        raise Failed(taken)
    log_path = os.path.join(run_dir, "sim.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen([sim, "--port", str(port), "--cert-dir",
                                 os.path.join(run_dir, "certs"), "--record", record],
                                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    expected = f"listening on https://127.0.0.1:{port or ''}"
    # Generous: it listens within a second, on a loaded machine within several.
    end = time.monotonic() + 60
    while time.monotonic() < end:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        said = re.search(r"^listening on https://127\.0\.0\.1:(\d+)$", text, re.M)
        if said and (not port or int(said.group(1)) == port):
            port = int(said.group(1))
            if listeners(port) != 1:
                stop(proc)
                raise Failed(taken)
            return proc, port
        if proc.poll() is not None:
            if "cannot listen" in text:
                raise Failed(taken)
            raise Failed(f"quorvel-sim ended with status {proc.returncode}:\n{text}")
        time.sleep(0.05)
    stop(proc)
    raise Failed(f"quorvel-sim did not say '{expected}' within 60 s")


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


def check_results(session, work, record_path, version, session_from, session_to):
    """Every check after the session; returns the list of what is wrong. The
    session ran from session_from to session_to, local times as the log writes them."""
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    # file.json: the run's count, in the file's one-line form.
    try:
        with open(os.path.join(work, "file.json"), "rb") as f:
            saved = f.read()
        expect(saved == FILE_JSON, f"file.json is {saved!r}, expected {FILE_JSON!r}")
    except OSError as e:
        problems.append(f"file.json: {e}")

    # What the simulated platform received.
    records = ws.read_record(record_path)
    logins = [r for r in records if r["path"] == "/api/common/login/login"]
    expect(len(logins) == 1, f"{len(logins)} login requests, expected 1")
    if logins:
        expect(logins[0]["form"].get("userName") == USER,
               f"the login's userName is {logins[0]['form'].get('userName')!r}")
    walks = [r["form"].get("courseOpenId") for r in records if r["path"] == ws.PROCESS_PATH]
    expect(walks == [COURSE[0]], f"the course walked: {walks}, expected ['{COURSE[0]}']")
    posts = [r for r in records if r["path"] == ws.ACTIVITY_PATH]
    cells = [p["form"].get("cellId") for p in posts]
    expect(cells == CELLS, f"posts on cells {cells}, expected {CELLS} in that order")
    for p in posts:
        form = p["form"]
        where = f"the post on {form.get('cellId')}"
        expect(form.get("activityType") == "1", f"{where} has activityType {form.get('activityType')!r}")
        expect(form.get("star") in ("4", "5"), f"{where} has star {form.get('star')!r}")
        expect(form.get("content") in PHRASES, f"{where} has content {form.get('content')!r}")
        expect((form.get("courseOpenId"), form.get("openClassId")) == COURSE,
               f"{where} names course {form.get('courseOpenId')!r}/{form.get('openClassId')!r}")
        expect(p.get("user") == USER, f"{where} came in session {p.get('user')!r}")

    # The program's standard output.
    lines = session.output().splitlines()
    scanned = [line for line in lines if line.startswith("扫描到课件：")]
    expect(scanned == SCANNED, f"scanned lines {scanned}, expected {SCANNED}")
    comments = [line for line in lines if line.startswith("评论：")]
    expect(len(comments) == 3, f"{len(comments)} '评论：' lines, expected 3: {comments}")
    for line in comments:
        try:
            reply = json.loads(line[len("评论："):])
            expect(reply.get("code") == 1, f"a post's reply is not code 1: {line}")
        except ValueError:
            problems.append(f"a '评论：' line without a JSON reply: {line}")

    expect(OUTCOME in lines, f"no line {OUTCOME!r} in the program's output")
    # The log file beside file.json holds what standard output got, each line
    # after the local date and time, and first the start's own line.
    log_path = os.path.join(work, "brisvane.log")
    try:
        with open(log_path, "rb") as f:
            logged = f.read().decode("utf-8").splitlines()
        with open(session.out_path, "rb") as f:
            printed = f.read().decode("utf-8").splitlines()
        stamps = [STAMP.match(line) for line in logged]
        expect(all(stamps), "a line of brisvane.log does not start with the date and time")
        if all(stamps):
            times = [m.group(1) for m in stamps]
            texts = [line[m.end():] for line, m in zip(logged, stamps)]
            expect(all(session_from <= t <= session_to for t in times) and times == sorted(times),
                   f"brisvane.log's times {times[0]} .. {times[-1]} are not within the session's "
                   f"{session_from} .. {session_to}, in order")
            expect(texts[:1] == [f"Brisvane {version} 启动（进程 {session.proc.pid}）"],
                   f"brisvane.log begins {texts[:1]}, not with the start's version and process")
            expect(texts[1:] == printed, "brisvane.log differs from the program's standard output")
    except (OSError, UnicodeDecodeError) as e:
        problems.append(f"brisvane.log: {e}")

    # Started with umask 022, the files that name the account are still private,
    # and no core file can keep the password.
    for name in ("file.json", "userInfo.json", "brisvane.log"):
        mode = stat.S_IMODE(os.stat(os.path.join(work, name)).st_mode)
        expect(mode == 0o600, f"{name} has mode {mode:o}, expected 600")
    expect(session.core_limit == ["0", "0"],
           f"the program's core file limit is {session.core_limit}, expected 0 0")

    # The password is in no output and no file the run wrote.
    for path in (session.out_path, session.err_path, record_path, log_path,
                 os.path.join(work, "file.json"), os.path.join(work, "userInfo.json")):
        with open(path, "rb") as f:
            expect(PASSWORD.encode() not in f.read(), f"the password appears in {path}")

    # The bar followed the run: a third, two thirds, then full.
    seen = session.progress_seen

    def seen_near(value, after=0):
        return next((i for i, v in enumerate(seen) if i >= after and abs(v - value) < 0.05), None)

    third = seen_near(1 / 3)
    two_thirds = seen_near(2 / 3, third or 0)
    expect(third is not None and two_thirds is not None and seen and seen[-1] > 0.97,
           f"the progress bar showed {seen}, expected 1/3, 2/3, then full")
    return problems


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    program, sim, port, run_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    started = time.monotonic()
    for missing in (p for p in (program, sim) if not os.access(p, os.X_OK)):
        print(f"e2e_window: FAILED: {missing} is not built", file=sys.stderr)
        return 1

    # A fresh folder each run; the program trusts run_dir/certs/ca.pem.
    os.makedirs(run_dir, exist_ok=True)
    for name in ("certs", "work", "shots"):
        shutil.rmtree(os.path.join(run_dir, name), ignore_errors=True)
    for name in ("received.jsonl", "sim.log"):
        stale = os.path.join(run_dir, name)
        if os.path.exists(stale):
            os.remove(stale)
    work = os.path.join(run_dir, "work")
    shots = os.path.join(run_dir, "shots")
    os.makedirs(work)
    record = os.path.join(run_dir, "received.jsonl")

    sim_proc = None
    session = None
    # As a terminal usually has it; and cores allowed, so that only the program forbids them.
    os.umask(0o022)
    resource.setrlimit(resource.RLIMIT_CORE, (resource.getrlimit(resource.RLIMIT_CORE)[1],) * 2)
    try:
        sim_proc, _ = start_sim(sim, port, run_dir, record)
        version = subprocess.run([program, "--version"], capture_output=True, text=True,
                                 check=True, timeout=20).stdout.split()[-1]
        session_from = local_now()
        try:
            session = ws.run_session(program, work, record, shots, USER, PASSWORD,
                                     COURSE_INDEX, SESSION_TIMEOUT)
        except ws.StepFailed as e:
            raise Failed(str(e)) from None
        problems = check_results(session, work, record, version, session_from, local_now())
        if problems:
            raise Failed("checks after the session:\n  " + "\n  ".join(problems))
    except Failed as e:
        print(f"e2e_window: FAILED: {e}", file=sys.stderr)
        print(f"e2e_window: screenshots, program output and sim.log are in {run_dir}",
              file=sys.stderr)
        out = os.path.join(shots, "program.out")
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as f:
                print("--- program output (last lines)\n" + "".join(f.readlines()[-20:]),
                      file=sys.stderr)
        return 1
    finally:
        if sim_proc is not None:
            stop(sim_proc)
        # Into the test's log, where a sanitizer report of the program is looked for.
        err = os.path.join(shots, "program.err")
        if os.path.exists(err) and os.path.getsize(err):
            with open(err, encoding="utf-8", errors="replace") as f:
                print("--- program stderr\n" + f.read(), file=sys.stderr)

    steps = ", ".join(f"{name} {seconds:.1f} s" for name, seconds in session.timings)
    print(f"e2e_window: passed in {time.monotonic() - started:.1f} s ({steps}); "
          f"progress bar seen at {session.progress_seen}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
