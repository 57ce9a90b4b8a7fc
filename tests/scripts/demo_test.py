#!/usr/bin/python3
"""scripts/demo when its port is busy: asked for a busy port it refuses before
building; left to choose, it says which port it takes instead and the scripted
session (Xvfb, no display of the caller's) logs in, runs and posts there.
--reset starts from an empty working folder.

  demo_test.py --build DIR

DIR is the demo's build folder, kept between runs so that a run rebuilds only
what changed.
"""

import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.normpath(os.path.join(HERE, "..", "..", "scripts", "demo"))
DEFAULT_PORT = 18443
ACTIVITY_PATH = "/api/common/Directory/addCellActivity"
CELLS = 6  # the demo account's first course, 高等数学
BUILD = None  # set from the command line


def hold(port):
    """A listening socket on the loopback port, or None when someone else holds it."""
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        return None
    s.listen()
    return s


def demo(*args, timeout):
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="8")
    env.pop("DISPLAY", None)  # the scripted session, on an X server of its own
    start = time.monotonic()
    done = subprocess.run([DEMO, *args], capture_output=True, text=True, env=env,
                          stdin=subprocess.DEVNULL, timeout=timeout)
    return done, time.monotonic() - start


class Demo(unittest.TestCase):
    def test_refuses_a_busy_port_it_was_given(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocker = hold(0)
            port = blocker.getsockname()[1]
            try:
                done, took = demo("--port", str(port), "--workdir", f"{tmp}/run",
                                  "--build", f"{tmp}/build", timeout=60)
            finally:
                blocker.close()
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn(f"port {port} is taken; choose another with --port", done.stderr)
            # Before building anything.
            self.assertFalse(os.path.exists(f"{tmp}/build"))
            self.assertLess(took, 30)

    def test_takes_another_port(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = f"{tmp}/run"
            # A folder left by an earlier demo, with a stale count: --reset empties it.
            os.makedirs(f"{run}/certs")
            for name, text in [("stale.txt", "old"), ("file.json", '{"demo": {"c-math": {"1": 5}}}')]:
                with open(f"{run}/{name}", "w") as f:
                    f.write(text)
            blocker = hold(DEFAULT_PORT)  # None: busy already, which serves as well
            try:
                for _ in range(3):
                    # A hang catcher, not a bound: the first try builds the
                    # program, minutes on a busy machine; the session has its own.
                    done, took = demo("--reset", "--workdir", run, "--build", BUILD, timeout=1200)
                    # Another checkout's demo on this machine took the port it chose
                    # while it built: as it says, run again.
                    if "was taken during the build; run again" not in done.stderr:
                        break
                    print(done.stderr.strip())
            finally:
                if blocker:
                    blocker.close()
            print(done.stdout)
            self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
            said = re.search(rf"^port {DEFAULT_PORT} is taken: the simulated platform uses port "
                             r"(\d+)$", done.stdout, re.M)
            self.assertTrue(said, done.stdout)
            port = int(said.group(1))
            self.assertNotEqual(port, DEFAULT_PORT)
            self.assertIn(f"simulated Quorvel: https://127.0.0.1:{port}\n", done.stdout)
            self.assertFalse(os.path.exists(f"{run}/stale.txt"))
            # The program was built for that port and posted there on every cell.
            with open(f"{run}/received.jsonl", encoding="utf-8") as f:
                received = [json.loads(line) for line in f if line.strip()]
            posts = [r for r in received if r["path"] == ACTIVITY_PATH]
            self.assertEqual(len(posts), CELLS, done.stdout)
            with open(f"{run}/file.json", encoding="utf-8") as f:
                self.assertEqual(json.load(f)["demo"]["c-math"]["1"], CELLS)
            print(f"the demo took {took:.1f} s on port {port}")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0], "-v", *rest])
