#!/usr/bin/python3
# The window's form started by PyQt5 (Debian's python3-pyqt5) as a Python
# program starts it: the form class that pyuic5 generates from the same .ui
# file, the same pictures, Qt's defaults. Prints the figures startup_bench
# prints, for a side-by-side run.
#   startup_pyqt5.py FORM_DIR RESOURCES.rcc   (BRISVANE_BENCH_SPAWN_NS as for startup_bench)
# FORM_DIR holds commentUI.py, from: python3 -m PyQt5.uic.pyuic commentUI.ui -o commentUI.py
import os
import sys
import time
import types

from PyQt5.QtCore import QEvent, QEventLoop, QObject, QResource, QTimer
from PyQt5.QtWidgets import QApplication, QMainWindow


def status_kb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


class FirstPaint(QObject):
    """Notes the first paint and ends the loop waiting for it."""

    def __init__(self, waiting):
        super().__init__()
        self.at_ns = 0
        self.waiting = waiting

    def eventFilter(self, _watched, event):
        if event.type() == QEvent.Paint and not self.at_ns:
            self.at_ns = time.time_ns()
            self.waiting.quit()
        return False


def run_for(ms):
    loop = QEventLoop()
    QTimer.singleShot(ms, loop.quit)
    loop.exec_()


def main():
    form_dir, rcc = sys.argv[1], sys.argv[2]
    # What the module pyrcc5 makes of index.qrc does on import, from the same bytes.
    QResource.registerResource(rcc)
    sys.modules["index_rc"] = types.ModuleType("index_rc")
    sys.path.insert(0, form_dir)
    from commentUI import Ui_MainWindow

    class MainUI(QMainWindow, Ui_MainWindow):
        def __init__(self):
            super().__init__()
            self.setupUi(self)

        # The form's handlers, which a start never calls.
        def slotlogin(self):
            pass

        def slotstart(self):
            pass

        def slotcontent(self):
            pass

    app = QApplication(sys.argv[:1])
    window = MainUI()
    waiting = QEventLoop()
    paint = FirstPaint(waiting)
    window.installEventFilter(paint)
    window.show()
    QTimer.singleShot(10000, waiting.quit)
    waiting.exec_()
    run_for(300)  # as startup_bench does
    spawn = int(os.environ.get("BRISVANE_BENCH_SPAWN_NS", "0"))
    print("spawn_paint_ms %.1f rss_kb %d peak_rss_kb %d"
          % ((paint.at_ns - spawn) / 1e6, status_kb("VmRSS:"), status_kb("VmHWM:")))


if __name__ == "__main__":
    main()
