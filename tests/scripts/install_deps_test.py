#!/usr/bin/python3
"""scripts/install-deps installs for one purpose at a time: its package lists,
printed with --print (nothing installed), checked against each other and
against the system's package index.

  install_deps_test.py
"""

import os
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, "..", "..", "scripts", "install-deps"))

# What only the scripted demo and the checks need, never the default set:
DEMO_ONLY = {"xvfb", "xauth", "imagemagick", "xdotool", "python3-xlib", "gnome-keyring",
             "libcpp-httplib-dev"}
TEST_ONLY = {"clang-14", "libclang-rt-14-dev", "llvm-14", "strace", "lintian", "appstream",
             "desktop-file-utils", "libbenchmark-dev", "python3-dbusmock", "librsvg2-bin",
             "at-spi2-core", "python3-pyatspi", "stress-ng"}
# ... what only the Windows build and its tests need:
WINDOWS_ONLY = {"g++-mingw-w64-x86-64-posix", "mingw-w64-tools", "nsis", "zip", "wine", "wine64",
                "fonts-noto-cjk"}
# ... and what building, running and packing the program cannot do without.
BUILD = {"g++", "cmake", "ninja-build", "qtbase5-dev", "qtkeychain-qt5-dev", "libcurl4-openssl-dev",
         "nlohmann-json3-dev", "libglib2.0-dev", "libsecret-1-0", "fonts-wqy-microhei",
         "qttranslations5-l10n", "dpkg-dev"}


def listed(*options):
    done = subprocess.run([SCRIPT, *options, "--print"], capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"install-deps {' '.join(options)} --print: {done.stderr}")
    names = done.stdout.split()
    assert len(names) == len(set(names)), f"listed twice: {names}"
    return set(names)


class InstallDeps(unittest.TestCase):
    def test_sets(self):
        default, demo, windows, test = listed(), listed("--demo"), listed("--windows"), listed("--test")
        # (set, must hold, must not hold)
        for name, packages, present, absent in [
            ("default", default, BUILD, DEMO_ONLY | TEST_ONLY | WINDOWS_ONLY),
            ("--demo", demo, BUILD | DEMO_ONLY, TEST_ONLY | WINDOWS_ONLY),
            ("--windows", windows, BUILD | WINDOWS_ONLY, DEMO_ONLY | TEST_ONLY),
            ("--test", test, BUILD | DEMO_ONLY | TEST_ONLY | WINDOWS_ONLY, set()),
        ]:
            with self.subTest(name):
                self.assertLessEqual(present, packages, f"missing: {present - packages}")
                self.assertFalse(packages & absent, f"not for this purpose: {packages & absent}")
        self.assertLess(default, demo)
        self.assertLess(demo, test)
        self.assertLess(windows, test)

    def test_known_to_apt(self):
        # A misspelt name would fail only on a machine that lacks the package.
        names = sorted(listed("--test"))
        done = subprocess.run(["apt-cache", "show", "--no-all-versions", *names],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = {line.split(": ", 1)[1] for line in done.stdout.splitlines()
                 if line.startswith("Package: ")}
        self.assertEqual(shown, set(names))

    def test_unknown_option(self):
        done = subprocess.run([SCRIPT, "--tests", "--print"], capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, "")
        self.assertIn("usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
