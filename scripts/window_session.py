#!/usr/bin/python3
"""Drives one whole session of the Brisvane window on an X server without a
window manager (Xvfb): log in, pick a course, start the run, wait for its end,
close the window and confirm. Used by scripts/demo without a display and by
the end-to-end test.

  window_session.py run --program BIN --workdir DIR --record FILE --shots DIR
                        [--user NAME] [--course-index N] [--timeout SECONDS]
      The password comes from $BRISVANE_SESSION_PASSWORD, never from the
      command line. Needs $DISPLAY and a session bus with a credential store.
      Leaves logged-in.png, running.png, finished.png, outcome.png (the
      status line at the end of the run), the two message
      boxes (login-box.png, close-box.png) and the program's output
      (program.out, program.err) in the --shots folder.
  window_session.py summary FILE
      What the simulated platform received, from its --record file.

Debian's python3 (/usr/bin/python3) is named on purpose: python3-xlib is one
of Debian's packages.
"""

import argparse
import contextlib
import json
import os
import re
import signal
import subprocess
import sys
import time

from Xlib import X, display, error, protocol

# Where the form's widgets are, in the window (commentUI.ui); the empty menu
# bar takes no height. Without a window manager a Linux window sits at 0,0;
# Wine centres it, so every point is taken relative to the window's origin.
ACCOUNT_FIELD = (126, 40)     # lineEdit 70,30 113x20
PASSWORD_FIELD = (126, 70)    # lineEdit_2 70,60 113x20
REMEMBER_BOX = (30, 100)      # checkBox_2 (记住密码) 20,90
LOGIN_BUTTON = (20, 110, 161, 31)
RUN_BOX = (360, 10)           # groupBox_2; the run panel's widgets are inside it
COMBO_BOX = (RUN_BOX[0] + 120, RUN_BOX[1] + 30, 181, 31)
START_BUTTON = (RUN_BOX[0] + 20, RUN_BOX[1] + 280, 81, 31)
PROGRESS_BAR = (RUN_BOX[0] + 20, RUN_BOX[1] + 350, 321, 31)
STATUS_LINE = (0, 459, 712, 22)  # the status bar, below the central widget's 459 px
# A spot in the window over no widget: the pointer rests there so that no
# hover highlight shows in a screenshot or in the pixels read.
REST = (706, 440)

ACTIVITY_PATH = "/api/common/Directory/addCellActivity"
PROCESS_PATH = "/api/study/process/getProcessList"


class StepFailed(Exception):
    pass


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def read_record(path):
    """The complete lines of the simulated platform's record, parsed."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    lines = data.split(b"\n")[:-1]  # a line still being written has no newline yet
    return [json.loads(line) for line in lines if line.strip()]


class Session:
    def __init__(self, program, workdir, record, shots, deadline):
        # A path, or a whole command (["wine", "C:\\...\\brisvane.exe"]); it runs in workdir.
        self.command = [os.path.abspath(program)] if isinstance(program, str) else list(program)
        self.workdir = workdir
        self.record = record
        self.shots = shots
        self.deadline = deadline
        self.proc = None
        self.out_path = os.path.join(shots, "program.out")
        self.err_path = os.path.join(shots, "program.err")
        self.x = display.Display()
        self.root = self.x.screen().root
        self.main = None
        self.failures = 0
        self.progress_seen = []
        self.timings = []

    # --- the program

    def start(self):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)  # the real window, on this X server
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(self.command, cwd=self.workdir, env=env,
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.main = self.wait_for(self.find_main, 20, "the window to appear")
        self.rest_pointer()
        self.wait_for(lambda: self.button_enabled(LOGIN_BUTTON), 10, "the login button to be drawn")
        # The program's own limit on core files, as the kernel holds it.
        try:
            with open(f"/proc/{self.proc.pid}/limits") as f:
                self.core_limit = next((l.split()[4:6] for l in f if l.startswith("Max core")), None)
        except OSError:
            self.core_limit = None

    def stop(self):
        """Ends the program if it is still running (after a failure)."""
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # --- waiting

    def remaining(self):
        return self.deadline - time.monotonic()

    def wait_for(self, condition, timeout, what):
        """Polls condition until it returns something true; bounded by timeout
        and by the session's deadline; fails at once if the program ended."""
        end = min(time.monotonic() + timeout, self.deadline)
        while True:
            value = condition()
            if value:
                return value
            if self.proc is not None and self.proc.poll() is not None:
                raise StepFailed(f"the program ended (status {self.proc.returncode}) "
                                 f"while waiting for {what}")
            if time.monotonic() >= end:
                raise StepFailed(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.05)

    # --- windows

    def top_windows(self):
        """Mapped top-level windows: (window, name, override_redirect, geometry)."""
        found = []
        for w in self.root.query_tree().children:
            try:
                attrs = w.get_attributes()
                if attrs.map_state != X.IsViewable:
                    continue
                geometry = w.get_geometry()
                if geometry.width <= 1 or geometry.height <= 1:
                    continue
                found.append((w, w.get_wm_name(), bool(attrs.override_redirect), geometry))
            except Exception:  # the window went away meanwhile
                continue
        return found

    def find_main(self):
        for w, name, override, _ in self.top_windows():
            if name == "Brisvane" and not override:
                return w
        return None

    def dialogs(self):
        return [(w, g) for w, _, override, g in self.top_windows()
                if not override and (self.main is None or w.id != self.main.id)]

    def popups(self):
        return [w for w, _, override, _ in self.top_windows() if override]

    # --- input

    def xdotool(self, *args, text=None):
        subprocess.run(["xdotool", *map(str, args)], input=text, check=True, timeout=15,
                       stdout=subprocess.DEVNULL)

    def at(self, point):
        """A point of the window, on the screen; asked each time, since Wine
        may move a window after it first shows it."""
        if self.main is None:
            return point
        corner = self.root.translate_coords(self.main, 0, 0)
        return point[0] + corner.x, point[1] + corner.y

    def move(self, point):
        # --sync waits for the pointer to move: it never returns when the
        # pointer is there already (a second start of a window at the same place).
        x, y = self.at(point)
        pointer = self.root.query_pointer()
        if (pointer.root_x, pointer.root_y) != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def click(self, point):
        self.move(point)
        self.xdotool("click", "1")

    def rest_pointer(self):
        self.move(REST)

    def type_text(self, text):
        # From stdin, so that nothing typed shows in a process list.
        self.xdotool("type", "--delay", "20", "--file", "-", text=text.encode("utf-8"))

    def key(self, name):
        self.xdotool("key", name)

    def close_window(self):
        """What a window manager's close box does: WM_DELETE_WINDOW."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=self.main, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.main.send_event(event, event_mask=X.NoEventMask)
        self.x.flush()

    # --- the screen

    def pixels(self, rect):
        """RGB triples of a rectangle of the window, row by row."""
        x, y, w, h = rect
        x, y = self.at((x, y))
        image = self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        if isinstance(data, str):
            data = data.encode("latin-1")
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]

    def button_enabled(self, rect):
        # An enabled button's text is dark, a disabled one's light grey (under
        # Wine no darker than 122,122,122, enabled text as thin as five pixels).
        # A window not painted yet is black: most of a button is light.
        x, y, w, h = rect
        sums = [r + g + b for r, g, b in self.pixels((x + 4, y + 4, w - 8, h - 8))]
        dark = sum(1 for v in sums if v < 330)
        light = sum(1 for v in sums if v > 600)
        return dark >= 5 and light > len(sums) // 2

    def progress(self):
        """The filled fraction of the progress bar, from one pixel row above its text."""
        x, y, w, _ = PROGRESS_BAR
        row = self.pixels((x + 2, y + 2, w - 4, 1))
        filled = sum(1 for r, g, b in row if b > 180 and r < 120)
        return filled / len(row)

    def screenshot(self, name, rect=None):
        geometry = self.main.get_geometry() if self.main is not None else None
        rect = rect or ((0, 0, geometry.width, geometry.height) if geometry else (0, 0, 712, 481))
        x, y = self.at(rect[:2])
        size = f"{rect[2]}x{rect[3]}+{x}+{y}"
        path = os.path.join(self.shots, name)
        subprocess.run(["import", "-window", "root", "-crop", size, "+repage", path],
                       check=True, timeout=20)
        return path

    # --- steps

    @contextlib.contextmanager
    def step(self, name):
        """One named step; a failure is reported with the step's name and a screenshot."""
        started = time.monotonic()
        print(f"window session: {name} ...", end="", flush=True)
        try:
            yield
        except (StepFailed, subprocess.SubprocessError, OSError, error.XError,
                error.ConnectionClosedError) as e:
            print(" failed", flush=True)
            self.failures += 1
            slug = re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")
            shot = ""
            with contextlib.suppress(Exception):
                shot = self.screenshot(f"failed-{self.failures}-{slug}.png")
            raise StepFailed(f"step '{name}' failed: {e}" +
                             (f" (screenshot {shot})" if shot else "")) from None
        self.timings.append((name, time.monotonic() - started))
        print(f" {self.timings[-1][1]:.1f} s", flush=True)

    def answer_box(self, what, shot, key="Return"):
        """Waits for a message box, takes its picture, answers it with its
        default button and waits for it to go."""
        box, _ = self.wait_for(lambda: next(iter(self.dialogs()), None), 15,
                               f"the message box {what}")
        self.screenshot(shot)
        focus = self.x.get_input_focus().focus
        if getattr(focus, "id", focus) != box.id:
            box.set_input_focus(X.RevertToParent, X.CurrentTime)
            self.x.flush()
        self.key(key)
        self.wait_for(lambda: not self.dialogs(), 10, f"the message box {what} to close")

    def log_in(self, user=None, password=None, remember=False):
        """Types the account (unless user is None: the fields as the window
        filled them), ticks 记住密码 when asked, and logs in."""
        with self.step("log in"):
            if user is not None:
                self.click(ACCOUNT_FIELD)
                self.type_text(user)
                self.click(PASSWORD_FIELD)
                self.type_text(password)
            if remember:
                self.click(REMEMBER_BOX)
            self.click(centre(LOGIN_BUTTON))
            self.answer_box("登陆成功！", "login-box.png")
            self.rest_pointer()
            self.wait_for(lambda: self.button_enabled(START_BUTTON), 10,
                          "the run panel to be enabled")
            self.screenshot("logged-in.png")

    def pick_course(self, index):
        with self.step("pick the course"):
            self.click(centre(COMBO_BOX))
            self.wait_for(self.popups, 10, "the course list to open")
            for _ in range(index):
                self.key("Down")
            self.key("Return")
            self.wait_for(lambda: not self.popups(), 10, "the course list to close")
            self.rest_pointer()

    def run(self, timeout):
        """Presses 一键开始 and waits until both buttons are back."""
        def buttons_enabled():
            return self.button_enabled(START_BUTTON) and self.button_enabled(LOGIN_BUTTON)

        def note_progress():
            value = round(self.progress(), 2)
            if not self.progress_seen or self.progress_seen[-1] != value:
                self.progress_seen.append(value)

        with self.step("run the course"):
            walks_before = sum(1 for r in read_record(self.record) if r["path"] == PROCESS_PATH)
            self.click(centre(START_BUTTON))
            self.rest_pointer()
            started = time.monotonic()
            seen_disabled = False
            running_shot = False

            def ended():
                nonlocal seen_disabled, running_shot
                note_progress()
                if not buttons_enabled():
                    seen_disabled = True
                    # One picture of the run under way, its bar part filled.
                    if not running_shot and 0.2 < self.progress_seen[-1] < 0.8:
                        self.screenshot("running.png")
                        running_shot = True
                    return False
                if seen_disabled:
                    return True
                # A run with nothing to post may end before a poll sees the
                # buttons disabled: its walk is in the record by then.
                walked = sum(1 for r in read_record(self.record) if r["path"] == PROCESS_PATH)
                return walked > walks_before and time.monotonic() - started > 2

            self.wait_for(ended, timeout, "the run to end (both buttons enabled again)")
            note_progress()
            time.sleep(0.3)  # the outcome line is drawn with the buttons; let it settle
            self.screenshot("finished.png")
            self.screenshot("outcome.png", STATUS_LINE)

    def close(self):
        with self.step("close the window"):
            self.close_window()
            self.answer_box("确定关闭当前会话！", "close-box.png")
            self.wait_for(lambda: self.proc.poll() is not None, 20, "the program to exit")
            if self.proc.returncode != 0:
                raise StepFailed(f"the program exited with status {self.proc.returncode}")


def run_session(program, workdir, record, shots, user, password, course_index, timeout):
    """One session; returns the Session (its output, timings and the progress
    seen). Raises StepFailed naming the step that broke."""
    os.makedirs(shots, exist_ok=True)
    deadline = time.monotonic() + timeout
    try:
        session = Session(program, workdir, record, shots, deadline)
    except (error.DisplayError, error.ConnectionClosedError) as e:
        raise StepFailed(f"cannot open the X display {os.environ.get('DISPLAY', '')!r}: {e}")
    try:
        with session.step("start the program"):
            session.start()
        session.log_in(user, password)
        session.pick_course(course_index)
        session.run(max(1, session.remaining() - 5))
        session.close()
    finally:
        session.stop()
    return session


def summary(record_path):
    """A short readable account of what the simulated platform received."""
    records = read_record(record_path)
    lines = [f"the simulated platform received {len(records)} requests:"]
    counts = {}
    for r in records:
        counts[r["path"]] = counts.get(r["path"], 0) + 1
    for path, n in counts.items():
        lines.append(f"  {n:3d} x {path}")
    posts = [r for r in records if r["path"] == ACTIVITY_PATH]
    if posts:
        lines.append("posts:")
    for r in posts:
        form = r.get("form", {})
        lines.append(f"  cell {form.get('cellId', '?')}: type {form.get('activityType', '?')}, "
                     f"star {form.get('star', '?')}, content {form.get('content', '')!r}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run", help="drive one session of the window")
    run.add_argument("--program", required=True)
    run.add_argument("--workdir", required=True)
    run.add_argument("--record", required=True, help="the simulated platform's --record file")
    run.add_argument("--shots", required=True, help="folder for screenshots and output")
    run.add_argument("--user", default="demo")
    run.add_argument("--course-index", type=int, default=0)
    run.add_argument("--timeout", type=float, default=120)
    show = sub.add_parser("summary", help="what the simulated platform received")
    show.add_argument("record")
    args = parser.parse_args()

    if args.command == "summary":
        print(summary(args.record))
        return 0
    password = os.environ.get("BRISVANE_SESSION_PASSWORD")
    if password is None:
        print("window_session.py: set BRISVANE_SESSION_PASSWORD", file=sys.stderr)
        return 2
    try:
        run_session(args.program, args.workdir, args.record, args.shots, args.user, password,
                    args.course_index, args.timeout)
    except StepFailed as e:
        print(f"window session: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
