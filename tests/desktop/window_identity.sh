#!/usr/bin/env bash
# Starts the program and checks that its main window tells the desktop the identity its desktop
# entry declares: the window class (WM_CLASS) is the entry's StartupWMClass, so docks and task
# bars group the window with the entry's name and icon.
# Usage: window_identity.sh GLIMORA_BINARY DESKTOP_FILE. Needs an X display.
set -uo pipefail
binary=$1
desktop=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: DISPLAY is not set (scripts/services start gives one)"
  [ "${CI:-}" = "true" ] && exit 1 # a test that cannot run fails in CI
  exit 77
fi
for tool in xdotool xprop; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (scripts/deps installs it)"; exit 1; }
done
expected=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$expected" ] || { echo "FAIL: $desktop has no StartupWMClass"; exit 1; }

# shellcheck source=../support/program_rig.sh
. "$(dirname "$0")/../support/program_rig.sh"

# A runtime folder of its own, so that no other running instance takes this launch for a
# second one.
mkdir -m 700 "$work/runtime"
(cd "$work" && unset WAYLAND_DISPLAY && XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb exec "$binary") >"$work/glimora.log" 2>&1 &
pid=$!
# The main window once it is mapped (Qt's hidden leader window carries the same title), for up
# to 60 s, unless the program ends first.
win=""
for _ in $(seq 600); do
  win=$(xdotool search --onlyvisible --limit 1 --pid "$pid" --name '^Glimora$' 2>/dev/null | head -n1)
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; code=$?; pid=""; fail "the program ended (exit code $code) before its window appeared"; }
  sleep 0.1
done
[ -n "$win" ] || fail "no Glimora window within 60 s"
# WM_CLASS(STRING) = "instance", "class"
class=$(xprop -id "$win" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
[ "$class" = "$expected" ] ||
  fail "the window's class is '$class' ($(xprop -id "$win" WM_CLASS)), the entry's StartupWMClass '$expected'"
echo "PASS: window $win of $binary has the class '$class' that $(basename "$desktop") declares"
