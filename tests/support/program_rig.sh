# Sourced by the shell tests that start the program: a work folder removed at the end, with
# the program (its pid in $pid once started, its output in $work/glimora.log) ended first.
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# fail MESSAGE: the test fails, showing the program's output.
fail() {
  echo "FAIL: $*"
  [ -s "$work/glimora.log" ] && { echo "--- the program's output:"; cat "$work/glimora.log"; }
  exit 1
}
