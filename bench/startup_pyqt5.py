#!/usr/bin/python3
# The window's form started by PyQt5 (Debian's python3-pyqt5) as a Python
# program would start it: the same .ui file and pictures, Qt's defaults.
# Prints the figures startup_bench prints, for a side-by-side run.
#   startup_pyqt5.py FORM.ui RESOURCES.rcc   (BRISVANE_BENCH_SPAWN_NS as for startup_bench)
import os
import sys
import time

from PyQt5 import uic
from PyQt5.QtCore import QEvent, QEventLoop, QObject, QResource
from PyQt5.QtWidgets import QApplication, QMainWindow


def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


class FirstPaint(QObject):
    at_ns = 0

    def eventFilter(self, _watched, event):
        if event.type() == QEvent.Paint and not self.at_ns:
            self.at_ns = time.time_ns()
        return False


class MainUI(QMainWindow):
    """The form's handlers, which a start never calls."""

    def slotlogin(self):
        pass

    def slotstart(self):
        pass

    def slotcontent(self):
        pass


def main():
    form, rcc = sys.argv[1], sys.argv[2]
    QResource.registerResource(rcc)
    app = QApplication(sys.argv[:1])
    window = MainUI()
    uic.loadUi(form, window)
    paint = FirstPaint()
    window.installEventFilter(paint)
    window.show()
    deadline = time.monotonic() + 10
    while not paint.at_ns and time.monotonic() < deadline:
        app.processEvents(QEventLoop.WaitForMoreEvents, 50)
    settle = time.monotonic() + 0.3
    while time.monotonic() < settle:
        app.processEvents(QEventLoop.AllEvents, 50)
    spawn = int(os.environ.get("BRISVANE_BENCH_SPAWN_NS", "0"))
    print("spawn_paint_ms %.1f rss_kb %d peak_rss_kb %d"
          % ((paint.at_ns - spawn) / 1e6, status_kb("VmRSS:"), status_kb("VmHWM:")))


if __name__ == "__main__":
    main()
