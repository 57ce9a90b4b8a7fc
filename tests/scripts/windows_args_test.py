#!/usr/bin/python3
"""scripts/package-windows and scripts/windows-toolchain refuse an option
without its value: a usage line and status 2, before they install or build
anything.

  windows_args_test.py
"""

import os
import signal
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.normpath(os.path.join(HERE, "..", "..", "scripts"))


def run(script, args, cache):
    """Status, output and errors of the script; one that goes on instead of
    refusing is stopped with everything it started, and keeps to a cache
    folder of its own."""
    with subprocess.Popen([os.path.join(SCRIPTS, script), *args], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          env=dict(os.environ, BRISVANE_CACHE=cache),
                          start_new_session=True) as child:
        try:
            out, err = child.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            out, err = child.communicate()
            err += f"\n(still running after 30 s: {script} did not refuse)"
        return child.returncode, out, err


class WindowsArguments(unittest.TestCase):
    def test_missing_value(self):
        for script, args, usage in [
            ("package-windows", ["--build"], "[--build DIR] [CMAKE ARGS...]"),
            ("package-windows", ["--build", ""], "[--build DIR] [CMAKE ARGS...]"),
            ("windows-toolchain", ["--jobs"], "[--jobs N]"),
            ("windows-toolchain", ["--jobs", "many"], "[--jobs N]"),
            ("windows-toolchain", ["--jobs", "0"], "[--jobs N]"),
        ]:
            with self.subTest(script=script, args=args), tempfile.TemporaryDirectory() as cache:
                status, out, err = run(script, args, cache)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("usage: "), err)
                self.assertTrue(lines[0].endswith(f"{script} {usage}"), err)


if __name__ == "__main__":
    unittest.main()
