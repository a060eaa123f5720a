#!/usr/bin/env bash
# Starts the real program in a folder holding one solid-colour picture, selects the picture
# with a real mouse click in the file list and checks on a screenshot that the picture's
# rectangle is centred in the picture panel.
# Usage: start_and_select.sh GLIMORA_BINARY. Needs an X display with a window manager.
set -uo pipefail
binary=$1
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIP: DISPLAY is not set (scripts/test starts Xvfb and openbox and exports it)"
  [ "${CI:-}" = "true" ] && exit 1 # a test that cannot run fails in CI
  exit 77
fi
for tool in xdotool import convert; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (scripts/deps installs it)"; exit 1; }
done

# shellcheck source=../support/program_rig.sh
. "$(dirname "$0")/../support/program_rig.sh"

# The program in a folder of its own, with a settings file naming the picture folder, so the
# start folder is the picture folder whatever the program's default would be.
mkdir "$work/bin" "$work/pictures"
cp "$binary" "$work/bin/glimora"
# The decoder program goes with it: the program finds it beside itself.
[ -x "$(dirname "$binary")/glimora-decoder" ] && cp "$(dirname "$binary")/glimora-decoder" "$work/bin/"
printf '[Photo Options]\nSavePhotoPath=%s\n' "$work/pictures" >"$work/bin/SysSet.ext"
width=300 height=200
convert -size ${width}x${height} xc:'#ff00ff' BMP3:"$work/pictures/solid.bmp" || fail "cannot make the picture"

# A runtime folder of its own, so that no other running instance takes this launch for a
# second one.
mkdir -m 700 "$work/runtime"
cd "$work/pictures"
XDG_RUNTIME_DIR="$work/runtime" "$work/bin/glimora" >"$work/glimora.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Glimora$' | head -n1)
[ -n "$win" ] || fail "no Glimora window within 30 s"

eval "$(xdotool getwindowgeometry --shell "$win")"
winWidth=$WIDTH winHeight=$HEIGHT

# The first row of the file list: the list starts 157 pixels below the client area's top
# (toolbar 44, navigation panel bevel 1, folder list 104, splitter 8) and rows are 13 high.
# The panel fills the client area right of the 185-pixel navigation panel, below the toolbar.
panelWidth=$((winWidth - 185)) panelHeight=$((winHeight - 44))
expected="${width}x${height}+$((185 + (panelWidth - width) / 2))+$((44 + (panelHeight - height) / 2))"
shot="$work/shot.png"
box=""
# A busy machine may take a while to draw: look again for up to 30 s, clicking again now and
# then (a click on the row already selected changes nothing).
for attempt in $(seq 0 59); do
  xdotool windowraise "$win" 2>/dev/null
  [ $((attempt % 10)) -eq 0 ] && xdotool mousemove --window "$win" 60 165 click 1
  sleep 0.5
  import -window "$win" "$shot" 2>/dev/null || continue
  box=$(convert "$shot" -fill black +opaque '#ff00ff' -format '%@' info: 2>/dev/null)
  [ "$box" = "$expected" ] && break
done
if [ "$box" != "$expected" ]; then
  mkdir -p "${GLIMORA_TEST_ARTIFACTS:-/tmp}"
  cp "$shot" "${GLIMORA_TEST_ARTIFACTS:-/tmp}/start_and_select.png"
  fail "picture at '$box', expected $expected in a ${winWidth}x${winHeight} window (screenshot kept)"
fi
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
echo "picture centred at $box in a ${winWidth}x${winHeight} window"

# The close box ends the program with exit code 0 and writes nothing beside it.
command -v wmctrl >/dev/null || fail "wmctrl is missing (scripts/deps installs it)"
wmctrl -i -c "$win"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after the close box"
wait "$pid"
code=$?
pid=""
[ "$code" -eq 0 ] || fail "exit code $code after the close box"
[ "$(LC_ALL=C ls "$work/bin" | grep -v '^glimora-decoder$')" = "$(printf 'SysSet.ext\nglimora')" ] || fail "files appeared beside the program: $(ls "$work/bin")"
echo "PASS: picture centred, close box ends the program with exit code 0"
