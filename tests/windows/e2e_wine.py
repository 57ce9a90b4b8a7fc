#!/usr/bin/python3
"""The Windows installer end to end, in a fresh Wine prefix on an X server of
its own: a silent install, the installed program started in the shortcut's
working folder, a login that is remembered in Wine's Credential Manager, a
run of "Three cells" closed after its first post, a second start that logs
in with the remembered password and resumes at the next cell, then a silent
uninstall that leaves the user's folder. file.json must hold the bytes the
Linux build writes for the same run.

  e2e_wine.py INSTALLER SIM PORT RUN_DIR

INSTALLER's program talks to https://localhost:PORT and trusts
RUN_DIR/certs/ca.pem (as Z:...). Run it under xvfb-run (scripts/test-windows).
"""

import os
import pwd
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "scripts"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import window_session as ws  # noqa: E402
from e2e_window import (CELLS, COURSE_INDEX, FILE_JSON, PASSWORD, USER, Failed,  # noqa: E402
                        start_sim, stop)

PROGRAM = r"C:\Program Files\Brisvane\brisvane.exe"
SESSION_TIMEOUT = 60


# No Mono or Gecko prompts; no menu entries in the desktop of whoever runs the test.
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


def wine(prefix, *args, timeout=120):
    env = dict(os.environ, WINEPREFIX=prefix, **WINE_ENV)
    if args:
        subprocess.run(["wine", *args], env=env, check=True, timeout=timeout,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Until the prefix's programs are gone: the uninstaller starts a copy of
    # itself and returns at once, and the registry reaches user.reg only then.
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=timeout)


def posts(record):
    return [r["form"].get("cellId") for r in ws.read_record(record) if r["path"] == ws.ACTIVITY_PATH]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def session(prefix, work, record, shots, name):
    """A Session of the installed program in work, its files under shots/name."""
    os.environ.update(WINEPREFIX=prefix, **WINE_ENV)
    folder = os.path.join(shots, name)
    os.makedirs(folder, exist_ok=True)
    s = ws.Session(["wine", PROGRAM], work, record, folder,
                   time.monotonic() + SESSION_TIMEOUT)
    with s.step(f"{name}: start the installed program"):
        s.start()
    return s


def first_session(prefix, work, record, shots):
    s = session(prefix, work, record, shots, "first")
    try:
        s.screenshot("window.png")
        s.log_in(USER, PASSWORD, remember=True)
        s.pick_course(COURSE_INDEX)
        with s.step("first: start the run, close it after its first post"):
            s.click(ws.centre(ws.START_BUTTON))
            s.rest_pointer()
            s.wait_for(lambda: posts(record), 20, "the first post")
            s.close_window()
            s.answer_box("确定关闭当前会话！", "close-box.png")
            s.wait_for(lambda: s.proc.poll() is not None, 20, "the program to exit")
            if s.proc.returncode != 0:
                raise ws.StepFailed(f"the program exited with status {s.proc.returncode}")
    finally:
        s.stop()
    return s


def second_session(prefix, work, record, shots):
    s = session(prefix, work, record, shots, "second")
    try:
        s.log_in()  # with the password the window read back from Credential Manager
        s.pick_course(COURSE_INDEX)
        s.run(max(1, s.remaining() - 10))
        s.close()
    finally:
        s.stop()
    return s


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    installer, sim, port, run_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    started = time.monotonic()
    for name in ("prefix", "home", "certs", "shots"):
        shutil.rmtree(os.path.join(run_dir, name), ignore_errors=True)
    for name in ("received.jsonl", "sim.log"):
        if os.path.exists(os.path.join(run_dir, name)):
            os.remove(os.path.join(run_dir, name))
    prefix = os.path.join(run_dir, "prefix")
    # Wine links the prefix's Desktop and Documents to folders of HOME.
    os.environ["HOME"] = os.path.join(run_dir, "home")
    os.makedirs(os.environ["HOME"], exist_ok=True)
    shots = os.path.join(run_dir, "shots")
    record = os.path.join(run_dir, "received.jsonl")
    os.makedirs(shots)
    user = os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name  # as Wine names it
    drive = os.path.join(prefix, "drive_c")
    installed = os.path.join(drive, "Program Files", "Brisvane")
    work = os.path.join(drive, "users", user, "AppData", "Local", "Brisvane")
    shortcut = os.path.join(drive, "users", user, "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", "Brisvane.lnk")

    sim_proc = None
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    try:
        sim_proc = start_sim(sim, port, run_dir, record)
        # Made after fonts-noto-cjk is installed, the prefix has a CJK font.
        wine(prefix, "wineboot", "-i")
        # Without one the window's Chinese would be boxes.
        expect(b"Noto Sans CJK SC" in read(os.path.join(prefix, "system.reg")),
               "the new Wine prefix knows no CJK font (is fonts-noto-cjk installed?)")
        # Windows draws its dialog font, MS Shell Dlg 2, with Tahoma. The prefix
        # has none and takes DejaVu Math, whose lines are 46 px tall at 8 pt,
        # and the window makes room for those: a sans font of ordinary lines.
        wine(prefix, "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes",
             "/v", "MS Shell Dlg 2", "/d", "DejaVu Sans", "/f")
        wine(prefix, installer, "/S")
        for path in (os.path.join(installed, "brisvane.exe"), os.path.join(installed, "uninstall.exe"),
                     shortcut, work):
            if not os.path.exists(path):
                raise Failed(f"the installer left no {path}")
        expect("AppData\\Local\\Brisvane".encode("utf-16-le") in read(shortcut),
               "the shortcut does not start in %LOCALAPPDATA%\\Brisvane")

        try:
            first_session(prefix, work, record, shots)
        except ws.StepFailed as e:
            raise Failed(str(e)) from None
        done = posts(record)
        expect(done and done == CELLS[:len(done)], f"the first run posted {done}")
        count = FILE_JSON.replace(b'"c-three": {"1": 3', f'"c-three": {{"1": {len(done)}'.encode())
        expect(read(os.path.join(work, "file.json")) == count,
               f"after the first run file.json is {read(os.path.join(work, 'file.json'))!r}")
        wine(prefix)
        registry = read(os.path.join(prefix, "user.reg"))
        expect(b"[Software\\\\Wine\\\\Credential Manager\\\\Generic: Brisvane/remembered-login]"
               in registry, "no entry Brisvane/remembered-login in Wine's Credential Manager")
        expect(PASSWORD.encode() not in registry and
               PASSWORD.encode("utf-16-le") not in registry, "the password is in user.reg in the clear")

        try:
            second = second_session(prefix, work, record, shots)
        except ws.StepFailed as e:
            raise Failed(str(e)) from None
        expect(posts(record) == CELLS, f"posts on {posts(record)}, expected {CELLS} once each")
        expect(read(os.path.join(work, "file.json")) == FILE_JSON,
               f"file.json is {read(os.path.join(work, 'file.json'))!r}, expected {FILE_JSON!r}")
        outcome = f"完成：共 3 个课件，其中 {len(done)} 个此前已完成，已跳过"
        expect(outcome in second.output().splitlines(), f"no line {outcome!r} in the second run's output")

        wine(prefix, os.path.join(installed, "uninstall.exe"), "/S")
        expect(not os.path.exists(installed), f"the uninstaller left {installed}")
        expect(not os.path.exists(shortcut), "the uninstaller left the shortcut")
        expect(os.path.exists(os.path.join(work, "file.json")),
               "the uninstaller removed the user's file.json")
        if problems:
            raise Failed("checks:\n  " + "\n  ".join(problems))
    except (Failed, subprocess.SubprocessError, OSError) as e:
        print(f"e2e_wine: FAILED: {e}", file=sys.stderr)
        print(f"e2e_wine: screenshots and program output are in {shots}", file=sys.stderr)
        return 1
    finally:
        if sim_proc is not None:
            stop(sim_proc)
    print(f"e2e_wine: passed in {time.monotonic() - started:.1f} s; window at "
          f"{os.path.join(shots, 'first', 'window.png')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
