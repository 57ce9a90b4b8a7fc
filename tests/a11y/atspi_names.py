#!/usr/bin/python3
"""The real program read over AT-SPI, as a screen reader reads it: every input
found by its role and a name of its own, the labels that name the fields, and
the descriptions that name the main actions' keys.

  xvfb-run -a atspi_names.py --program BUILD/brisvane

Runs itself again in a private D-Bus session, HOME and runtime folder, where
the accessibility bus that at-spi2-core's launcher starts is its own.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

INNER = "BRISVANE_ATSPI_SESSION"
START_TIMEOUT = 20  # start-up to a window on the bus takes well under a second

# (role, name) of every input, in the page's order.
INPUTS = [
    ("text", "账号"), ("password text", "密码"), ("check box", "记住密码"),
    ("push button", "登  录"), ("combo box", "课程"), ("radio button", "评论"),
    ("radio button", "纠错"), ("radio button", "笔记"), ("radio button", "问答"),
    ("check box", "自定义评论内容"), ("text", "评论内容"), ("push button", "一键开始"),
    ("progress bar", "进度"),
]
# (input, the label a screen reader reads with it)
LABELLED = [("账号", "账号："), ("密码", "密码："), ("课程", "选择课程名："),
            ("评论", "项目"), ("纠错", "项目"), ("笔记", "项目"), ("问答", "项目")]
# (button, its description, which names its key)
KEYS = [("记住密码", "快捷键 Alt+R"), ("自定义评论内容", "快捷键 Alt+C"), ("一键开始", "快捷键 Alt+S"),
        ("登  录", "快捷键 Alt+L")]


class Failed(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failed(what)


def private_session(args):
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, **{INNER: "1"})
        for name, sub in [("HOME", "home"), ("XDG_RUNTIME_DIR", "run"),
                          ("XDG_CONFIG_HOME", "home/.config"), ("XDG_CACHE_HOME", "home/.cache"),
                          ("XDG_DATA_HOME", "home/.local/share")]:
            env[name] = os.path.join(root, sub)
            os.makedirs(env[name], mode=0o700, exist_ok=True)
        done = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                               *args], env=env, timeout=120)
        return done.returncode


def objects(node):
    yield node
    for child in node:
        if child is not None:
            yield from objects(child)


def relation_targets(node, kind):
    return [r.getTarget(i).name for r in node.getRelationSet() if r.getRelationType() == kind
            for i in range(r.getNTargets())]


def read_window(program):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_XCB_GL_INTEGRATION="none",
               # No screen reader runs to turn Qt's bridge on.
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with tempfile.TemporaryDirectory() as cwd:
        proc = subprocess.Popen([program], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL)
        try:
            # The accessibility bus starts when it is first asked for, here
            # after the program is up: Qt 5.15 then joins it once it is there.
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                    str(proc.pid), "--name", "^Brisvane$"],
                                   capture_output=True, timeout=START_TIMEOUT)
            check(found.returncode == 0, f"no window: {found.stderr}")
            import pyatspi  # asks the session bus for the accessibility bus

            deadline = time.monotonic() + START_TIMEOUT
            while True:
                apps = [a for a in pyatspi.Registry.getDesktop(0)
                        if a is not None and a.get_process_id() == proc.pid]
                if apps:
                    break
                check(time.monotonic() < deadline, "the program never showed on the bus")
                time.sleep(0.1)
            return inspect(apps[0], pyatspi)
        finally:
            proc.terminate()
            proc.wait(timeout=10)


def inspect(app, pyatspi):
    found = list(objects(app))
    by_name = {}
    for role, name in INPUTS:
        matches = [o for o in found if o.getRoleName() == role and o.name == name]
        check(len(matches) == 1, f"{len(matches)} {role} named {name!r}; the tree: "
              f"{[(o.getRoleName(), o.name) for o in found]}")
        by_name[name] = matches[0]
    names = [name for _, name in INPUTS]
    check(len(set(names)) == len(names), f"names repeat: {names}")
    title = "可以开始辣~"
    named_so = [o.getRoleName() for o in found if o.name == title]
    check(named_so == ["panel"], f"named {title!r}: {named_so}")

    for name, label in LABELLED:
        by = relation_targets(by_name[name], pyatspi.RELATION_LABELLED_BY)
        check(by and by[0] == label, f"{name!r} is labelled by {by}, not {label!r} first")
    for name, description in KEYS:
        shown = by_name[name].description
        check(shown == description, f"{name!r} is described as {shown!r}, not {description!r}")
    for role, name in INPUTS:
        print(f"{role} {name!r}: labelled by "
              f"{relation_targets(by_name[name], pyatspi.RELATION_LABELLED_BY)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    if not os.environ.get(INNER):
        return private_session(sys.argv[1:])
    try:
        read_window(os.path.abspath(args.program))
    except Failed as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print("every input named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
