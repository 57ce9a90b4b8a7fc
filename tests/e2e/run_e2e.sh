#!/usr/bin/env bash
# Runs the end-to-end test in a private HOME, on an X server of its own (Xvfb,
# no window manager) and on a private D-Bus session with an unlocked Secret
# Service: the program's credential store works, and nothing touches the
# user's display or keyring.
#   run_e2e.sh PROGRAM SIM PORT RUN_DIR
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 PROGRAM SIM PORT RUN_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/.local/share \
  XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
# The test runners export offscreen; this test needs the real window.
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
# The window draws without OpenGL; Mesa's GLX, loaded otherwise, is no part of
# what is tested and trips ThreadSanitizer on its own mutexes.
export QT_XCB_GL_INTEGRATION=none

# The unlock password must not be empty: an empty one makes gnome-keyring ask a prompter.
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- sh -c \
  'printf %s brisvane-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
  sh /usr/bin/python3 "$here/e2e_window.py" "$@"
