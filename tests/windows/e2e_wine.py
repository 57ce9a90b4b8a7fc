#!/usr/bin/python3
"""The Windows installer end to end, in a fresh Wine prefix on an X server of
its own: a silent install for the user alone, which writes nothing only an
administrator may, the installed program started in the shortcut's working
folder, a login that is remembered in Wine's Credential Manager, a
run of "Three cells" closed after its first post, a second start that logs
in with the remembered password and resumes at the next cell, then a silent
uninstall that leaves the user's folder. An upgrade in between keeps
file.json and the one entry in Apps; with the program running, the silent
installer and uninstaller change nothing and say so in their exit status. A
per-machine install (/AllUsers) lands in Program Files and is upgraded there.
file.json must hold the bytes the Linux build writes for the same run. The
window's picture and the icon it sets must be the Linux window's; the
installed folder and the zip hold the same files, and the notices name every
DLL in them; the program carries its manifest.

  e2e_wine.py INSTALLER ZIP SIM PORT RUN_DIR LINUX_PROGRAM WINDOWICON

INSTALLER's program talks to https://localhost:PORT and trusts
RUN_DIR/certs/ca.pem (as Z:...); ZIP is the same program's zip. PORT is a
relay to the simulated platform, on a free port of its own. LINUX_PROGRAM
is the Linux build's brisvane, WINDOWICON tests/windows/windowicon.exe. Run it
under xvfb-run (scripts/test-windows).
"""

import contextlib
import os
import pwd
import shutil
import socket
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET
import zipfile

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "scripts"))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import window_session as ws  # noqa: E402
from e2e_window import (CELLS, COURSE_INDEX, FILE_JSON, PASSWORD, USER, Failed,  # noqa: E402
                        listeners, start_sim, stop)

# The per-user install's folder, as Wine names the user's.
PROGRAM = r"C:\users\{}\AppData\Local\Programs\Brisvane\brisvane.exe"
SHORTCUT = "Brisvane 课程助手.lnk"
UNINSTALL_KEY = b"[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Brisvane]"
SESSION_TIMEOUT = 60
PICTURE = (230, 30, 91, 91)  # label_4 of commentUI.ui, the help panel's picture
# Mean differences (0-255) that two renderings of one picture stay under; a
# blank picture area differs from the picture by about 46.
PICTURE_TOLERANCE = 12
ICON_TOLERANCE = 16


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


def wine_status(prefix, *args, timeout=120):
    """The exit status of a Windows program, not waiting for the others in the prefix."""
    env = dict(os.environ, WINEPREFIX=prefix, **WINE_ENV)
    return subprocess.run(["wine", *args], env=env, timeout=timeout, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode


def uninstall_entries(prefix):
    """How often the uninstall key is in the prefix's registry: (the user's, the machine's)."""
    return tuple(read(os.path.join(prefix, name)).count(UNINSTALL_KEY)
                 for name in ("user.reg", "system.reg"))


def folder_bytes(folder):
    return {os.path.relpath(os.path.join(d, f), folder): read(os.path.join(d, f))
            for d, _, names in os.walk(folder) for f in names}


def posts(record):
    return [r["form"].get("cellId") for r in ws.read_record(record) if r["path"] == ws.ACTIVITY_PATH]


class Gate:
    """The program's port, relayed to the simulated platform's. Armed with a
    number of posts, it passes nothing more that the program sends on once the
    record holds that many: the platform records a post before it answers,
    so the program's next request is the first one held, and a run stopped
    late makes no further post (its stop ends the request it waits on)."""

    def __init__(self, port, upstream, record):
        self.upstream, self.record = upstream, record
        self.posts = None
        self.held = False
        if listeners(port):
            raise Failed(f"port {port} is taken; the test's program is built for it")
        self.listener = socket.create_server(("127.0.0.1", port))
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                program, _ = self.listener.accept()
            except OSError:
                return  # closed
            try:
                platform = socket.create_connection(("127.0.0.1", self.upstream), timeout=10)
                platform.settimeout(None)
            except OSError:
                program.close()
                continue
            for args in ((program, platform, True), (platform, program, False)):
                threading.Thread(target=self.pump, args=args, daemon=True).start()

    def shut(self):
        return self.posts is not None and len(posts(self.record)) >= self.posts

    def pump(self, source, sink, from_program):
        holding = False
        try:
            while data := source.recv(65536):
                holding = holding or (from_program and self.shut())
                if holding:
                    if not self.held:
                        print(f"e2e_wine: holding what the program sends after post {self.posts}",
                              flush=True)
                    self.held = True
                    continue
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                with contextlib.suppress(OSError):
                    end.shutdown(socket.SHUT_RDWR)
                end.close()

    def close(self):
        self.listener.close()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def session(prefix, work, record, shots, name, extra=0):
    """A Session of the installed program in work, its files under shots/name,
    with extra seconds for what it waits for besides the program."""
    os.environ.update(WINEPREFIX=prefix, **WINE_ENV)
    folder = os.path.join(shots, name)
    os.makedirs(folder, exist_ok=True)
    s = ws.Session(["wine", PROGRAM.format(ws_user())], work, record, folder,
                   time.monotonic() + SESSION_TIMEOUT + extra)
    with s.step(f"{name}: start the installed program"):
        s.start()
    return s


def ws_user():
    return os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name  # as Wine names it


def mean_difference(a, b):
    return sum(abs(x - y) for p, q in zip(a, b) for x, y in zip(p, q)) / (3 * len(a))


def net_wm_icon(s):
    """The images of the window's _NET_WM_ICON: [(width, height, RGBA pixels)]."""
    prop = s.main.get_full_property(s.x.intern_atom("_NET_WM_ICON"), 0)
    values, images = list(prop.value) if prop else [], []
    while len(values) >= 2:
        w, h = values[0], values[1]
        argb = values[2:2 + w * h]
        values = values[2 + w * h:]
        images.append((w, h, [((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24) for v in argb]))
    return images


def linux_window(program, run_dir, record, shots):
    """The Linux build's window on this X server: its picture area and its icon."""
    work = os.path.join(run_dir, "linux-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    folder = os.path.join(shots, "linux")
    os.makedirs(folder, exist_ok=True)
    s = ws.Session(program, work, record, folder, time.monotonic() + SESSION_TIMEOUT)
    try:
        with s.step("linux: start the Linux build for its picture and icon"):
            s.start()
            s.screenshot("window.png")
            picture, icon = s.pixels(PICTURE), net_wm_icon(s)
        s.close()
    finally:
        s.stop()
    if not icon:
        raise ws.StepFailed("the Linux window has no _NET_WM_ICON to compare with")
    return picture, icon


def window_icon(prefix, probe, run_dir):
    """The icons the Windows program set on its window (windowicon.exe):
    {"big": (width, height, RGBA pixels) or None, "small": ...}."""
    out = os.path.join(run_dir, "windowicon.txt")
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, WINEPREFIX=prefix, **WINE_ENV)
    done = subprocess.run(["wine", probe, "Brisvane", "Z:" + out], env=env, timeout=60,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise Failed(f"windowicon.exe failed ({done.returncode}): "
                     f"{done.stderr.decode('utf-8', 'replace').strip()}")
    icons = {}
    for line in read(out).decode("ascii").splitlines():
        fields = line.split()
        if len(fields) == 4:
            data = bytes.fromhex(fields[3])
            icons[fields[0]] = (int(fields[1]), int(fields[2]),
                                [tuple(data[i:i + 4]) for i in range(0, len(data), 4)])
        elif fields[1:] == ["none"]:
            icons[fields[0]] = None
        else:
            raise Failed(f"windowicon.exe could not read an icon: {line}")
    return icons


def icon_difference(icon, references):
    """How far icon is from the reference image of its size, or else from the
    largest scaled down (box average): in colour where both are opaque, and in
    alpha; None if not comparable."""
    w, h, pixels = icon
    rw, rh, ref = next((r for r in references if r[:2] == (w, h)), max(references))
    if rw % w or rh % h or rw // w != rh // h:
        return None
    k = rw // w
    colour, alpha, opaque = 0, 0, 0
    for y in range(h):
        for x in range(w):
            block = [ref[(y * k + j) * rw + x * k + i] for j in range(k) for i in range(k)]
            mean = [sum(p[c] for p in block) / len(block) for c in range(4)]
            p = pixels[y * w + x]
            alpha += abs(p[3] - mean[3])
            if p[3] == 255 and all(q[3] == 255 for q in block):
                colour += sum(abs(p[c] - mean[c]) for c in range(3)) / 3
                opaque += 1
    return (colour / opaque if opaque else 255.0), alpha / (w * h)


def check_window(s, prefix, probe, run_dir, linux):
    """The installed program's window against the Linux one: the picture is
    drawn, and the icon it set on its window is its own."""
    problems = []
    picture = s.pixels(PICTURE)
    if len(set(picture)) < 10:
        problems.append("the window's picture area is blank (one colour): "
                        "is imageformats\\qjpeg.dll installed?")
    difference = mean_difference(picture, linux[0])
    print(f"e2e_wine: the picture differs from the Linux window's by {difference:.1f}")
    if difference > PICTURE_TOLERANCE:
        problems.append(f"the window's picture differs from the Linux window's by {difference:.1f} "
                        f"on average (at most {PICTURE_TOLERANCE})")
    icons = window_icon(prefix, probe, run_dir)
    for which in ("big", "small"):
        icon = icons.get(which)
        if icon is None:
            problems.append(f"the program set no {which} icon on its window (Windows shows the "
                            f"exe's instead): is imageformats\\qico.dll installed?")
            continue
        difference = icon_difference(icon, linux[1])
        print(f"e2e_wine: the {which} icon, {icon[0]}x{icon[1]}, differs from the Linux "
              f"window's by {difference} (colour, alpha)")
        if difference is None or max(difference) > ICON_TOLERANCE:
            sizes = ", ".join(f"{w}x{h}" for w, h, _ in linux[1])
            problems.append(f"the {which} window icon ({icon[0]}x{icon[1]}) is not the Linux "
                            f"window's ({sizes}): colour, alpha differences {difference}")
    return problems


def check_folder(folder, what):
    """The program's folder as shipped: the image plugins, the licences, and a
    notice naming every DLL."""
    problems = []
    files = sorted(os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "\\")
                   for d, _, names in os.walk(folder) for f in names)
    for name in ("imageformats\\qjpeg.dll", "imageformats\\qico.dll", "LICENSE.txt",
                 "THIRD-PARTY-NOTICES.txt"):
        if name not in files:
            problems.append(f"{what} has no {name}")
    licence = os.path.join(folder, "LICENSE.txt")
    ours = read(os.path.join(here, "..", "..", "LICENSE")).replace(b"\n", b"\r\n")
    if os.path.exists(licence) and read(licence) != ours:
        problems.append(f"{what}'s LICENSE.txt is not LICENSE in Windows' line ends")
    notices = os.path.join(folder, "THIRD-PARTY-NOTICES.txt")
    if os.path.exists(notices):
        named = set()
        for line in read(notices).decode("utf-8").splitlines():
            if line.startswith("Files: "):
                named.update(line[len("Files: "):].split(", "))
        unnamed = [f for f in files if f.lower().endswith(".dll") and f not in named]
        if unnamed:
            problems.append(f"THIRD-PARTY-NOTICES.txt in {what} does not name {unnamed}")
    return problems, files


def check_manifest(exe):
    """The program's embedded manifest: Windows 10 and 11, an ordinary user's
    rights, per-monitor DPI as Qt 5 sets it, the themed common controls."""
    data = read(exe)
    start, end = data.find(b"<assembly "), data.find(b"</assembly>")
    if start < 0 or end < 0:
        return [f"{exe} has no embedded manifest"]
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1",
          "d": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    root = ET.fromstring(data[start:end + len(b"</assembly>")])
    found = {
        "supportedOS": [e.get("Id") for e in root.iterfind(".//c:supportedOS", ns)],
        "requestedExecutionLevel": [e.get("level") for e in
                                    root.iterfind(".//v3:requestedExecutionLevel", ns)],
        "dpiAwareness": [e.text for e in root.iterfind(".//d:dpiAwareness", ns)],
        "dependentAssembly": [e.get("name") + " " + e.get("version") for e in
                              root.iterfind(".//v1:dependentAssembly/v1:assemblyIdentity", ns)],
    }
    expected = {
        "supportedOS": ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"],
        "requestedExecutionLevel": ["asInvoker"],
        "dpiAwareness": ["PerMonitor"],
        "dependentAssembly": ["Microsoft.Windows.Common-Controls 6.0.0.0"],
    }
    return [f"the manifest's {k} is {found[k]}, expected {v}"
            for k, v in expected.items() if found[k] != v]


def first_session(prefix, work, record, shots, seen):
    s = session(prefix, work, record, shots, "first")
    try:
        s.screenshot("window.png")
        seen(s)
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


def while_running(s, prefix, installer, installed, zipped):
    """The silent installer and uninstaller with the program of Session s
    running: each either fails and changes nothing, or closes it and leaves
    the shipped files (none, for the uninstaller); never a success with the
    program still running, whose files Windows lets nobody replace."""
    problems = []
    before = folder_bytes(installed)
    windows = "C:" + installed.split("drive_c", 1)[1].replace("/", "\\")
    # _?= keeps the uninstaller in this process, so that its status is the one seen.
    for what, args in (("installer", [installer, "/S"]),
                       ("uninstaller", [os.path.join(installed, "uninstall.exe"), "/S",
                                        "_?=" + windows])):
        status = wine_status(prefix, *args)
        print(f"e2e_wine: with the program running the silent {what} exited {status}")
        after = folder_bytes(installed)
        if status == 0:
            if s.proc.poll() is None:
                problems.append(f"with the program running the {what} exited 0 "
                                f"and left it running on its old files")
            left = sorted(f for f, b in zipped.items()
                          if after.get(f) != (b if what == "installer" else None))
            if left:
                problems.append(f"the {what} exited 0 but left {left} not as it should")
            return problems
        changed = sorted(f for f in set(before) | set(after) if before.get(f) != after.get(f))
        if changed:
            problems.append(f"with the program running the {what} failed ({status}) "
                            f"but changed {changed}")
    if uninstall_entries(prefix) != (1, 0):
        problems.append(f"with the program running the uninstall entries are now "
                        f"{uninstall_entries(prefix)} (user, machine), expected (1, 0)")
    return problems


def second_session(prefix, work, record, shots, running=lambda s: None):
    s = session(prefix, work, record, shots, "second", extra=120)
    try:
        with s.step("second: the installer and uninstaller with the program running"):
            running(s)
        s.log_in()  # with the password the window read back from Credential Manager
        s.pick_course(COURSE_INDEX)
        s.run(max(1, s.remaining() - 10))
        s.close()
    finally:
        s.stop()
    return s


def main():
    if len(sys.argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    installer, archive, sim, port, run_dir, linux_program, probe = sys.argv[1:]
    port = int(port)
    started = time.monotonic()
    for name in ("prefix", "home", "certs", "shots", "zip"):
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
    user = ws_user()
    drive = os.path.join(prefix, "drive_c")
    local = os.path.join(drive, "users", user, "AppData", "Local")
    installed = os.path.join(local, "Programs", "Brisvane")
    work = os.path.join(local, "Brisvane")
    shortcut = os.path.join(drive, "users", user, "AppData", "Roaming", "Microsoft", "Windows",
                            "Start Menu", "Programs", SHORTCUT)
    machine_wide = os.path.join(drive, "Program Files", "Brisvane")
    common_shortcut = os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu",
                                   "Programs", SHORTCUT)
    starts_in = "%LOCALAPPDATA%\\Brisvane".encode("utf-16-le")

    sim_proc = gate = None
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    try:
        sim_proc, sim_port = start_sim(sim, 0, run_dir, record)
        gate = Gate(port, sim_port, record)
        try:
            linux = linux_window(linux_program, run_dir, record, shots)
        except ws.StepFailed as e:
            raise Failed(str(e)) from None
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
        # Wine's user is an administrator: that the per-user install needs
        # none shows in what it leaves alone, the machine's folders and registry.
        machine = [os.path.join(drive, d) for d in ("Program Files", "Program Files (x86)",
                                                      "ProgramData")]
        before = [folder_bytes(d) for d in machine]
        wine(prefix, installer, "/S")
        expect([folder_bytes(d) for d in machine] == before,
               f"the per-user install changed files in {machine}")
        for path in (os.path.join(installed, "brisvane.exe"), os.path.join(installed, "uninstall.exe"),
                     shortcut, work):
            if not os.path.exists(path):
                raise Failed(f"the installer left no {path}")
        expect(starts_in in read(shortcut),
               "the shortcut does not start in %LOCALAPPDATA%\\Brisvane of whoever starts it")
        expect(uninstall_entries(prefix) == (1, 0),
               f"the per-user install's uninstall entries are {uninstall_entries(prefix)} "
               f"(user, machine), expected (1, 0)")
        found, installed_files = check_folder(installed, "the installed folder")
        problems += found + check_manifest(os.path.join(installed, "brisvane.exe"))
        with zipfile.ZipFile(archive) as z:
            z.extractall(os.path.join(run_dir, "zip"))
        found, zipped_files = check_folder(os.path.join(run_dir, "zip", "Brisvane"), "the zip")
        problems += found
        expect(zipped_files == [f for f in installed_files if f != "uninstall.exe"],
               f"the zip holds {zipped_files}, the installer {installed_files}")

        # Closed after its first post, the run stops before its last one
        # however long the close takes: past the second post the gate holds.
        gate.posts = len(CELLS) - 1
        try:
            first_session(prefix, work, record, shots,
                          lambda s: problems.extend(check_window(s, prefix, probe, run_dir, linux)))
        except ws.StepFailed as e:
            raise Failed(str(e)) from None
        gate.posts = None
        done = posts(record)
        expect(done and done == CELLS[:len(done)] and len(done) < len(CELLS),
               f"the first run posted {done}")
        count = FILE_JSON.replace(b'"c-three": {"1": 3', f'"c-three": {{"1": {len(done)}'.encode())
        expect(read(os.path.join(work, "file.json")) == count,
               f"after the first run file.json is {read(os.path.join(work, 'file.json'))!r}")
        wine(prefix)
        registry = read(os.path.join(prefix, "user.reg"))
        expect(b"[Software\\\\Wine\\\\Credential Manager\\\\Generic: Brisvane/remembered-login]"
               in registry, "no entry Brisvane/remembered-login in Wine's Credential Manager")
        expect(PASSWORD.encode() not in registry and
               PASSWORD.encode("utf-16-le") not in registry, "the password is in user.reg in the clear")

        # An upgrade over it, the program closed: in place, file.json kept.
        kept = read(os.path.join(work, "file.json"))
        installed_status = wine_status(prefix, installer, "/S")
        wine(prefix)
        expect(installed_status == 0, f"the upgrade exited {installed_status}")
        expect(read(os.path.join(work, "file.json")) == kept, "the upgrade changed file.json")
        expect(uninstall_entries(prefix) == (1, 0),
               f"after the upgrade the uninstall entries are {uninstall_entries(prefix)} "
               f"(user, machine), expected (1, 0)")
        expect(not os.path.exists(machine_wide), f"the per-user upgrade made {machine_wide}")

        zipped = folder_bytes(os.path.join(run_dir, "zip", "Brisvane"))
        try:
            second = second_session(
                prefix, work, record, shots,
                lambda s: problems.extend(while_running(s, prefix, installer, installed, zipped)))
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
        expect(uninstall_entries(prefix) == (0, 0),
               f"the uninstaller left uninstall entries {uninstall_entries(prefix)} (user, machine)")

        # Per machine, chosen on the command line, and upgraded there.
        for step, args in (("install", ["/S", "/AllUsers"]), ("upgrade", ["/S"])):
            wine(prefix, installer, *args)
            expect(os.path.exists(os.path.join(machine_wide, "brisvane.exe")),
                   f"the per-machine {step} left no {machine_wide}\\brisvane.exe")
            expect(os.path.exists(common_shortcut) and starts_in in read(common_shortcut),
                   f"after the per-machine {step} the common shortcut is missing or does not "
                   f"start in %LOCALAPPDATA%\\Brisvane")
            expect(uninstall_entries(prefix) == (0, 1),
                   f"after the per-machine {step} the uninstall entries are "
                   f"{uninstall_entries(prefix)} (user, machine), expected (0, 1)")
            expect(not os.path.exists(installed), f"the per-machine {step} made {installed}")
        wine(prefix, os.path.join(machine_wide, "uninstall.exe"), "/S")
        expect(not os.path.exists(machine_wide), f"the uninstaller left {machine_wide}")
        expect(not os.path.exists(common_shortcut), "the uninstaller left the common shortcut")
        expect(uninstall_entries(prefix) == (0, 0),
               f"the per-machine uninstall left entries {uninstall_entries(prefix)} (user, machine)")
        expect(read(os.path.join(work, "file.json")) == FILE_JSON,
               "the per-machine install and uninstall changed the user's file.json")
        if problems:
            raise Failed("checks:\n  " + "\n  ".join(problems))
    except (Failed, subprocess.SubprocessError, OSError) as e:
        print(f"e2e_wine: FAILED: {e}", file=sys.stderr)
        print(f"e2e_wine: screenshots and program output are in {shots}", file=sys.stderr)
        return 1
    finally:
        if gate is not None:
            gate.close()
        if sim_proc is not None:
            stop(sim_proc)
    print(f"e2e_wine: passed in {time.monotonic() - started:.1f} s; window at "
          f"{os.path.join(shots, 'first', 'window.png')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
