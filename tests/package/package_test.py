#!/usr/bin/python3
"""The Debian package as scripts/package builds it: what Debian's own checkers
say of it, what it holds and depends on, and the unpacked program started the
way the desktop menu starts it, in a real X window (Xvfb), to see in which
folder it works.

  package_test.py --version VERSION --build DIR

VERSION is project()'s; DIR is the package's build folder, kept between runs
so that a run rebuilds only what changed.
"""

import argparse
import gzip
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
APP_ID = "io.github.brisvane.Brisvane"
BINARY = "usr/bin/brisvane"
LAUNCHER = "usr/libexec/brisvane/brisvane-launcher"
DESKTOP = f"usr/share/applications/{APP_ID}.desktop"
METAINFO = f"usr/share/metainfo/{APP_ID}.metainfo.xml"
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
ICON_SVG = f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg"
ICON_PNGS = {size: f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png" for size in ICON_SIZES}
# The drawing the PNGs are rendered from (dist/icons/render).
ICON_SOURCE = os.path.join(ROOT, "dist", "icons", "brisvane.svg")
DOCS = ["usr/share/doc/brisvane/copyright", "usr/share/doc/brisvane/changelog.gz",
        "usr/share/man/man1/brisvane.1.gz"]
# What the binary links, each of which dpkg-shlibdeps must have found, and what
# QtKeychain loads at run time, listed by hand.
LINKED = ["libc6", "libstdc++6", "libqt5core5a", "libqt5gui5", "libqt5widgets5",
          "libqt5network5", "libqt5keychain1", "libcurl4", "libqt5dbus5"]
LOADED = ["libsecret-1-0"]
# What Debian 12's desktop-file-validate says of a key it does not know yet.
SINGLE_WINDOW_OLD_VALIDATOR = ('error: file contains key "SingleMainWindow" in group '
                               '"Desktop Entry", but keys extending the format should start '
                               'with "X-"')
# Qt's own texts in the user's language.
RECOMMENDED = ["qttranslations5-l10n"]
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
CHINESE = re.compile("[\u4e00-\u9fff]")
# The program's name on a Chinese desktop, in the menu and in software centres alike.
NAME_ZH = "Brisvane 课程助手"
WINDOW_TIMEOUT = 20  # start-up to a mapped window takes well under a second


class Failed(Exception):
    pass


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, **kw)


def check(ok, what):
    if not ok:
        raise Failed(what)


# --- the package


def build(build_dir):
    # A hang catcher, not a bound: a fresh build on a busy machine takes minutes.
    done = run(os.path.join(ROOT, "scripts", "package"), build_dir, timeout=1200)
    if done.returncode != 0:
        raise Failed(f"scripts/package failed ({done.returncode}):\n{done.stderr[-4000:]}")
    deb = done.stdout.strip().splitlines()[-1]
    check(os.path.isfile(deb) and deb.endswith(".deb"), f"scripts/package printed {deb!r}")
    return deb


def check_lintian(deb):
    done = run("lintian", "--fail-on", "error", deb)
    print(done.stdout, end="")
    errors = [line for line in done.stdout.splitlines() if line.startswith("E: ")]
    check(not errors and done.returncode == 0, f"lintian reports errors: {errors}")


def check_control(deb, version):
    def field(name):
        return run("dpkg-deb", "-f", deb, name, check=True).stdout.strip()

    arch = run("dpkg", "--print-architecture", check=True).stdout.strip()
    check(field("Package") == "brisvane", f"Package is {field('Package')!r}")
    check(field("Version") == version, f"Version {field('Version')!r}, project() says {version}")
    check(field("Architecture") == arch, f"Architecture {field('Architecture')!r}, not {arch}")
    depends = {}
    for alternatives in field("Depends").split(","):
        first = alternatives.split("|")[0].strip()
        name, _, constraint = first.partition(" ")
        depends[name] = constraint
    for name in LINKED:
        # dpkg-shlibdeps gives every library the lowest version it needs.
        check(depends.get(name, "").startswith("(>= "),
              f"Depends has no computed {name}: {field('Depends')}")
    for name in LOADED:
        check(name in depends, f"Depends lacks {name}: {field('Depends')}")
    recommends = [r.strip() for r in field("Recommends").split(",")]
    for name in RECOMMENDED:
        check(name in recommends, f"Recommends lacks {name}: {field('Recommends')}")


def check_contents(deb):
    listing = run("dpkg-deb", "-c", deb, check=True).stdout.splitlines()
    entries = {}
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        check(owner == "root/root", f"{path} is owned by {owner}")
        entries[path.removeprefix("./").rstrip("/").split(" -> ")[0]] = mode
    for path in [BINARY, LAUNCHER]:
        check(entries.get(path) == "-rwxr-xr-x", f"{path}: {entries.get(path, 'missing')}")
    for path in [DESKTOP, METAINFO, ICON_SVG, *ICON_PNGS.values(), *DOCS]:
        check(entries.get(path) == "-rw-r--r--", f"{path}: {entries.get(path, 'missing')}")


def desktop_entry(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                keys[key] = value
    return keys


def check_unpacked(root, version):
    desktop = os.path.join(root, DESKTOP)
    done = run("desktop-file-validate", desktop)
    print(done.stdout, end="")
    # Debian 12's desktop-file-validate (0.26) predates the entry format's
    # version 1.5 and its key SingleMainWindow; its one complaint is about it.
    errors = [line for line in done.stdout.splitlines()
              if "error:" in line and not line.endswith(SINGLE_WINDOW_OLD_VALIDATOR)]
    check(not errors and (done.returncode == 0 or SINGLE_WINDOW_OLD_VALIDATOR in done.stdout),
          f"desktop-file-validate: {done.stdout}")
    done = run("appstreamcli", "validate", "--no-net", os.path.join(root, METAINFO))
    print(done.stdout, end="")
    check(done.returncode == 0, f"appstreamcli validate failed:\n{done.stdout}{done.stderr}")

    entry = desktop_entry(desktop)
    check(entry.get("Icon") == APP_ID, f"the desktop entry's Icon is {entry.get('Icon')!r}")
    for key in ["GenericName", "Name[zh_CN]", "Comment[zh_CN]", "StartupWMClass"]:
        check(entry.get(key), f"the desktop entry has no {key}")
    # Qt ends the startup notification when the window maps.
    check(entry.get("StartupNotify") == "true",
          f"the desktop entry's StartupNotify is {entry.get('StartupNotify')!r}")
    program = shlex.split(entry["Exec"])[0]
    check(entry.get("TryExec") == program,
          f"the desktop entry's TryExec is {entry.get('TryExec')!r}, not its program {program!r}")
    # One window: a desktop offers no "New Window" for it.
    check(entry.get("SingleMainWindow") == "true",
          f"the desktop entry's SingleMainWindow is {entry.get('SingleMainWindow')!r}")
    check(CHINESE.search(entry["Name[zh_CN]"]) and CHINESE.search(entry["Comment[zh_CN]"]),
          f"the desktop entry's zh_CN texts are not Chinese: {entry}")
    check(entry["Name[zh_CN]"] == NAME_ZH,
          f"the desktop entry's Name[zh_CN] is {entry['Name[zh_CN]']!r}, not {NAME_ZH!r}")
    info = ET.parse(os.path.join(root, METAINFO)).getroot()
    for member in ["name", "summary"]:
        # One text in English, one in Chinese.
        texts = {e.get(XML_LANG): e.text for e in info.findall(member)}
        check(set(texts) == {None, "zh-CN"} and CHINESE.search(texts["zh-CN"]),
              f"metainfo {member}: {texts}")
    check({e.get(XML_LANG): e.text for e in info.findall("name")}.get("zh-CN") == NAME_ZH,
          f"metainfo's Chinese name is not {NAME_ZH!r}")
    check(info.findtext("id") == APP_ID, f"metainfo id {info.findtext('id')!r}")
    check(info.findtext("launchable") == os.path.basename(DESKTOP),
          f"metainfo launches {info.findtext('launchable')!r}")
    check(info.findtext("icon") == APP_ID, f"metainfo icon {info.findtext('icon')!r}")
    releases = [r.get("version") for r in info.iter("release")]
    check(all(re.fullmatch(r"\d{4}-\d{2}-\d{2}", d or "") for d in releases_dates(info)),
          f"metainfo release dates {releases_dates(info)}")
    check(releases == [version], f"metainfo releases {releases}, project() says {version}")
    for member in ["summary", "description", "metadata_license", "project_license",
                   "screenshots/screenshot/image"]:
        check((info.find(member) is not None and "".join(info.find(member).itertext()).strip()),
              f"metainfo has no {member}")

    check(info.findtext("project_license") == "MIT",
          f"metainfo project_license {info.findtext('project_license')!r}, LICENSE is MIT's")
    check_copyright(os.path.join(root, DOCS[0]))
    check_manual(os.path.join(root, DOCS[2]), version, releases_dates(info))

    check_icons(root)
    described = run("file", "-b", os.path.join(root, BINARY), check=True).stdout
    check(", stripped" in described, f"the binary is {described.strip()}")


def check_icons(root):
    """An SVG and a PNG of each size, each PNG the SVG's rendering at its size."""
    with open(os.path.join(root, ICON_SVG), encoding="utf-8") as f:
        check(ET.fromstring(f.read()).tag == "{http://www.w3.org/2000/svg}svg", "the icon is no SVG")
    from PyQt5.QtGui import QImage  # python3-pyqt5, of the test set

    with tempfile.TemporaryDirectory() as rendered:
        for size, path in ICON_PNGS.items():
            shipped = os.path.join(root, path)
            described = run("file", "-b", shipped, check=True).stdout
            check(described.startswith(f"PNG image data, {size} x {size}"),
                  f"the {size} px icon is {described.strip()}")
            fresh = os.path.join(rendered, f"{size}.png")
            run("rsvg-convert", "-w", str(size), "-h", str(size), "-o", fresh, ICON_SOURCE,
                check=True)
            a, b = (QImage(p).convertToFormat(QImage.Format_ARGB32) for p in (shipped, fresh))
            worst = max(abs(((a.pixel(x, y) >> shift) & 0xFF) - ((b.pixel(x, y) >> shift) & 0xFF))
                        for x in range(size) for y in range(size) for shift in (0, 8, 16, 24))
            # A renderer's rounding, not another drawing: run dist/icons/render.
            check(worst <= 8, f"the {size} px icon differs from the SVG's rendering by {worst}")


def releases_dates(info):
    return [r.get("date") for r in info.iter("release")]


def check_copyright(path):
    """Debian's machine-readable copyright file grants LICENSE, word for word."""
    with open(path, encoding="utf-8") as f:
        fields = f.read()
    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
    text = licence[licence.index("Permission is hereby granted"):].strip()
    granted = re.search(r"^Files: \*\nCopyright: (.+)\nLicense: Expat\n((?: .*\n?)+)", fields, re.M)
    check(granted, f"the copyright file grants no Expat licence for Files: *:\n{fields}")
    check(granted.group(1) == holder,
          f"the copyright file names {granted.group(1)!r}, not {holder!r}")
    body = "\n".join("" if line == " ." else line[1:] for line in granted.group(2).splitlines())
    check(body.strip() == text, "the copyright file's licence text is not LICENSE's")


def check_manual(path, version, dates):
    """The manual page's header names this release and its date, and it has the
    sections a user looks for, naming every file the program leaves."""
    with gzip.open(path, "rt", encoding="utf-8") as f:
        page = f.read()
    header = shlex.split(re.search(r"^\.TH (.*)$", page, re.M).group(1))
    check(header[:2] == ["BRISVANE", "1"] and [header[2]] == dates
          and header[3] == f"Brisvane {version}",
          f"the manual page's header is {header}, the release {version} of {dates}")
    sections = re.findall(r"^\.SH (.*)$", page, re.M)
    for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
                    "SEE ALSO"]:
        check(section in sections, f"the manual page has no {section}: {sections}")
    # Each a tagged paragraph of its own.
    tags = re.findall(r"^\.TP\n(.*)$", page, re.M)
    for name in [r"\-\-help", r"\-\-version", "file.json", "file.json.lock", "file.json.corrupt",
                 "userInfo.json", "brisvane.log", "XDG_DATA_HOME"]:
        check(any(tag.split()[-1] == name for tag in tags),
              f"the manual page does not list {name}: {tags}")


# --- the program started from the unpacked package, under Xvfb


def menu_command(root):
    """The desktop entry's Exec, its program resolved into the unpacked root."""
    exec_line = desktop_entry(os.path.join(root, DESKTOP))["Exec"]
    args = [a for a in shlex.split(exec_line) if not re.fullmatch(r"%[a-zA-Z]", a)]
    check(os.path.isabs(args[0]), f"Exec names {args[0]!r}, not an absolute path")
    return [os.path.join(root, args[0].lstrip("/")), *args[1:]]


def window_class(window_id):
    """The class half of a window's WM_CLASS, by which a taskbar finds its desktop entry."""
    from Xlib import display  # python3-xlib; only this part runs on an X server

    shown = display.Display()
    try:
        return shown.create_resource_object("window", window_id).get_wm_class()[1]
    finally:
        shown.close()


def working_folder(command, cwd, env, out_path):
    """Starts command, waits for its window and returns (cwd, exe, argv[0], window class) of the
    process."""
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    try:
        # The launcher execs the program: the process started is the program's.
        found = run("xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid),
                    "--name", "^Brisvane$", timeout=WINDOW_TIMEOUT)
        check(found.returncode == 0, f"xdotool search failed: {found.stderr}")
        with open(f"/proc/{proc.pid}/cmdline", "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode()
        return (os.readlink(f"/proc/{proc.pid}/cwd"), os.readlink(f"/proc/{proc.pid}/exe"),
                argv0, window_class(int(found.stdout.split()[0])))
    except subprocess.TimeoutExpired:
        with open(out_path, errors="replace") as f:
            output = f.read()
        state = "running" if proc.poll() is None else f"ended with {proc.returncode}"
        raise Failed(f"no window within {WINDOW_TIMEOUT} s; the program is {state}; "
                     f"its output:\n{output}")
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)


def check_windows(root):
    menu = menu_command(root)
    wm_class = desktop_entry(os.path.join(root, DESKTOP))["StartupWMClass"]
    binary = os.path.join(root, BINARY)
    # (case, how it is started, XDG_DATA_HOME or None, where the program must work
    # and what must not appear, both below the case's folder)
    cases = [
        ("menu, default data folder", menu, None, "home/.local/share/Brisvane", []),
        ("menu, XDG_DATA_HOME set", menu, "{case}/data", "data/Brisvane", ["home/.local/share"]),
        ("menu, relative XDG_DATA_HOME ignored", menu, "relative/data",
         "home/.local/share/Brisvane", ["work/relative"]),
        ("terminal", [binary], None, "work", ["home/.local/share/Brisvane"]),
    ]
    for name, command, data_home, expected, absent in cases:
        with tempfile.TemporaryDirectory() as case:
            home, work, runtime = (os.path.join(case, d) for d in ("home", "work", "run"))
            for d in (home, work, runtime):
                os.mkdir(d, 0o700)
            env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                       XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_CACHE_HOME=os.path.join(home, ".cache"),
                       # No session bus at all: the program never reaches a keyring.
                       DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/brisvane-test-bus",
                       QT_XCB_GL_INTEGRATION="none")
            env.pop("QT_QPA_PLATFORM", None)  # the real window, on this X server
            env.pop("XDG_DATA_HOME", None)
            if data_home is not None:
                env["XDG_DATA_HOME"] = data_home.format(case=case)
            start = time.monotonic()
            cwd, exe, argv0, shown_class = working_folder(command, work, env,
                                                          os.path.join(case, "program.out"))
            want = os.path.join(case, expected)
            check(cwd == want, f"{name}: the program works in {cwd}, not {want}")
            check(exe == binary, f"{name}: the process runs {exe}, not {binary}")
            # What ps shows: the launcher execs the program by its canonical path.
            check(argv0 == binary, f"{name}: the process was started as {argv0}, not {binary}")
            check(shown_class == wm_class,
                  f"{name}: the window's class is {shown_class!r}, StartupWMClass {wm_class!r}")
            if command is menu:
                mode = os.stat(want).st_mode & 0o777
                check(mode == 0o700, f"{name}: {want} has mode {oct(mode)}, not 0o700")
            for path in absent:
                check(not os.path.exists(os.path.join(case, path)), f"{name}: {path} was created")
            print(f"{name}: window after {time.monotonic() - start:.2f} s, working in {expected}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows", metavar="ROOT", help=argparse.SUPPRESS)
    args = parser.parse_args()
    try:
        if args.windows:  # the part that runs under Xvfb
            check_windows(args.windows)
            return 0
        start = time.monotonic()
        deb = build(args.build)
        print(f"built {deb} in {time.monotonic() - start:.1f} s")
        check_lintian(deb)
        check_control(deb, args.version)
        check_contents(deb)
        with tempfile.TemporaryDirectory() as root:
            run("dpkg-deb", "-x", deb, root, check=True)
            check_unpacked(root, args.version)
            done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                   sys.executable, os.path.abspath(__file__), "--version",
                                   args.version, "--build", args.build, "--windows", root],
                                  timeout=120)
            check(done.returncode == 0, "the unpacked program did not start as it should")
    except Failed as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print("the package passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
