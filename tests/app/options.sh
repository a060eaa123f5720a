#!/usr/bin/env bash
# --help and --version print to standard output and end with 0 without a display, an unknown
# option prints one line to standard error and ends with 2; none of them makes the lock or the
# socket of an instance.
# Usage: options.sh GLIMORA_BINARY
set -uo pipefail
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime" "$work/tmp"
status=0
fail() { echo "FAIL: $*"; status=1; }

# check CODE PATTERN LINES ARGUMENTS...: the exit code, the pattern of standard output's first line
# (empty: no output), the number of lines on standard error
check() {
  local expected=$1 pattern=$2 errors=$3
  shift 3
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    "$binary" "$@" >"$work/out" 2>"$work/err"
  local code=$?
  [ $code -eq "$expected" ] || fail "glimora $*: exit code $code, expected $expected"
  if [ -n "$pattern" ]; then
    head -n1 "$work/out" | grep -Eq "$pattern" || fail "glimora $*: standard output begins '$(head -n1 "$work/out")'"
  else
    [ ! -s "$work/out" ] || fail "glimora $*: wrote to standard output: $(cat "$work/out")"
  fi
  [ "$(wc -l <"$work/err")" -eq "$errors" ] || fail "glimora $*: standard error holds: $(cat "$work/err")"
  local made
  made=$(find "$work/runtime" "$work/tmp" -mindepth 1)
  [ -z "$made" ] || fail "glimora $*: made $made"
  echo "glimora $*: $code, $(head -n1 "$work/out")$(head -n1 "$work/err")"
}
check 0 '^Usage: glimora ' 0 --help
check 0 '^Usage: glimora ' 0 -h photo.jpg
check 0 '^Glimora [0-9]' 0 --version
check 2 '' 1 --bogus
check 2 '' 1 -x --help
check 2 '' 1 photo.jpg --version=2
env -u DISPLAY "$binary" --help | grep -q -- '--version' || fail "--help does not name --version"
[ $status -eq 0 ] && echo "PASS: options without a display"
exit $status
