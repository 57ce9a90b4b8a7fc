#!/usr/bin/python3
"""A second start of the program under a real X server (Xvfb, no window
manager), as from the menu or a terminal while the window is up: the second
process ends with status 0 and writes nothing; the one window there is is the
first's, raised over the window that covered it. (Which window gets the input
focus is a window manager's choice, and tst_singleinstance sees Qt's own
activation.)

  second_start.py PROGRAM

Run it under xvfb-run. It keeps the program in a private HOME and runtime
folder, with no session bus (the window never reaches a keyring), so that no
other window of this user counts. Debian's python3 for python3-xlib.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display

START_LIMIT_S = 30  # start-up to a mapped window takes well under a second


class Failed(Exception):
    pass


def wait_for(condition, what, limit=START_LIMIT_S, proc=None):
    """Polls condition until it gives something true; fails after limit seconds,
    or at once when proc ended."""
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if proc is not None and proc.poll() is not None:
            raise Failed(f"the program ended with status {proc.returncode} "
                         f"while waiting for {what}")
        if time.monotonic() >= end:
            raise Failed(f"no {what} within {limit} s")
        time.sleep(0.05)


class Screen:
    def __init__(self):
        self.x = display.Display()
        self.root = self.x.screen().root
        self.pid_atom = self.x.intern_atom("_NET_WM_PID")

    def stacked(self):
        """Mapped top-level windows, bottom first."""
        shown = []
        for w in self.root.query_tree().children:
            try:
                if w.get_attributes().map_state == X.IsViewable:
                    shown.append(w)
            except Exception:  # gone meanwhile
                continue
        return shown

    def program_windows(self):
        """(window, process id) of every mapped window named Brisvane."""
        found = []
        for w in self.stacked():
            try:
                if w.get_wm_name() != "Brisvane":
                    continue
                pid = w.get_full_property(self.pid_atom, X.AnyPropertyType)
                found.append((w, pid.value[0] if pid else None))
            except Exception:
                continue
        return found

    def cover(self):
        """A window over the whole screen, on top."""
        screen = self.x.screen()
        w = self.root.create_window(0, 0, screen.width_in_pixels, screen.height_in_pixels, 0,
                                    screen.root_depth, background_pixel=screen.white_pixel)
        w.set_wm_name("cover")
        w.map()
        self.x.sync()
        wait_for(lambda: self.stacked() and self.stacked()[-1].id == w.id, "cover on top")
        return w


def start(program, folder, env):
    """The program in folder; its output beside folder, in NAME.out."""
    with open(folder + ".out", "wb") as out:
        return subprocess.Popen([program], cwd=folder, env=env, stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def check(program, case):
    home, runtime, first_dir, second_dir = (os.path.join(case, d)
                                            for d in ("home", "run", "first", "second"))
    for d in (home, runtime, first_dir, second_dir):
        os.mkdir(d, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/brisvane-test-bus",
               QT_XCB_GL_INTEGRATION="none")
    env.pop("QT_QPA_PLATFORM", None)  # the real window, on this X server
    screen = Screen()
    first = start(program, first_dir, env)
    try:
        window = wait_for(lambda: next((w for w, pid in screen.program_windows()
                                        if pid == first.pid), None), "first window", proc=first)
        covering = screen.cover()

        second = start(program, second_dir, env)
        try:
            status = second.wait(START_LIMIT_S)
        except subprocess.TimeoutExpired:
            second.kill()
            second.wait()
            raise Failed(f"the second start did not end within {START_LIMIT_S} s")
        if status != 0:
            raise Failed(f"the second start ended with status {status}")
        left = os.listdir(second_dir)
        if left:
            raise Failed(f"the second start wrote {left}")

        def in_front():
            order = [w.id for w in screen.stacked()]
            return window.id in order and order.index(window.id) > order.index(covering.id)
        wait_for(in_front, "first window over the cover", proc=first)
        shown = [pid for _, pid in screen.program_windows()]
        if shown != [first.pid]:
            raise Failed(f"the windows named Brisvane are of processes {shown}, "
                         f"not the first start's {first.pid} alone")
        return first.pid
    finally:
        if first.poll() is None:
            first.send_signal(signal.SIGTERM)
        first.wait(20)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="brisvane-second-") as case:
        try:
            pid = check(os.path.abspath(sys.argv[1]), case)
        except Failed as e:
            print(f"second_start: FAILED: {e}", file=sys.stderr)
            return 1
        finally:
            # Into the test's log, where a sanitizer report of the program is looked for.
            for name in ("first.out", "second.out"):
                path = os.path.join(case, name)
                if os.path.exists(path):
                    with open(path, encoding="utf-8", errors="replace") as f:
                        print(f"--- {name}\n{f.read()}", file=sys.stderr)
    print(f"second_start: passed; one window, process {pid}'s, in front")
    return 0


if __name__ == "__main__":
    sys.exit(main())
