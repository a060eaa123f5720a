#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metainfo file as installed: desktop-file-validate
# and appstreamcli (offline) must both be clean, the entry must declare the picture types it
# opens and take files on its command line, the metainfo must launch this very entry and provide
# the binary the entry runs, and the entry must name the program's window class.
# Usage: validate.sh DESKTOP_FILE METAINFO_FILE
set -uo pipefail
desktop=$1
metainfo=$2
for tool in desktop-file-validate appstreamcli; do
  if ! command -v $tool >/dev/null; then
    if [ "${CI:-}" = "true" ]; then
      echo "FAIL: $tool is missing (scripts/deps installs it)"
      exit 1
    fi
    echo "SKIP: $tool is missing (scripts/deps installs it)"
    exit 77
  fi
done

status=0
out=$(desktop-file-validate "$desktop" 2>&1)
if [ $? -ne 0 ] || [ -n "$out" ]; then
  echo "FAIL: desktop-file-validate $desktop:"
  echo "$out"
  status=1
fi
# File managers offer the entry for the types it declares, and hand it the files through Exec.
if ! grep -q '^MimeType=.' "$desktop"; then
  echo "FAIL: $desktop declares no MimeType: no file manager offers it to open a picture"
  status=1
fi
if ! grep -q '^Exec=.* %[UuFf]$' "$desktop"; then
  echo "FAIL: $desktop's Exec takes no file (%U or %F)"
  status=1
fi
if ! appstreamcli validate --no-net "$metainfo"; then
  echo "FAIL: appstreamcli validate --no-net $metainfo"
  status=1
fi
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
if [ "$launchable" != "$(basename "$desktop")" ] || [ "$launchable" != "$id.desktop" ]; then
  echo "FAIL: the metainfo's id ($id) and launchable ($launchable) must name the desktop entry $(basename "$desktop")"
  status=1
fi
# The entry starts the binary the metainfo names, and names the window class the program's
# windows carry (window_identity.sh checks the running program against it).
exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo")
if [ "$(basename "$exec")" != "$binary" ]; then
  echo "FAIL: the entry runs '$exec', the metainfo provides the binary '$binary'"
  status=1
fi
if ! grep -q '^StartupWMClass=.' "$desktop"; then
  echo "FAIL: $desktop has no StartupWMClass: task bars cannot match the program's windows to it"
  status=1
fi
[ $status -eq 0 ] && echo "desktop entry and metainfo are valid"
exit $status
