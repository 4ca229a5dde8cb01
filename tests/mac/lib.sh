# Sourced by the tests of the workflows' scripts (scripts/ci): the scripts run under the shell
# TESSARY_TEST_BASH names (bash, or macOS's /bin/bash 3.2), with the stand-ins of the macOS
# commands (tests/mac/standins) first on their PATH, each call recorded in $STANDIN_LOG as
# "NAME [argument]...". Written for bash 3.2 as well.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
standins="$source_dir/tests/mac/standins"
test_bash=${TESSARY_TEST_BASH:-bash}
work=$(mktemp -d "${TMPDIR:-/tmp}/mac-steps.XXXXXX")
trap 'rm -rf "$work"' EXIT
export STANDIN_LOG="$work/calls"
export PLAIN_PATH=$PATH
export SQLITE3_REAL=${SQLITE3_REAL:-$(command -v sqlite3 || echo /usr/bin/sqlite3)}
failures=0
check() {  # <description> <command...>: counts a failure when the command fails
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
# run <script of scripts/ci, or a path> <arguments...>: status in $status, streams in
# $work/out and $work/err, the stand-ins' calls in $STANDIN_LOG (emptied first).
run() {
  local script=$1
  shift
  case "$script" in /*) ;; *) script="$source_dir/scripts/ci/$script" ;; esac
  : >"$STANDIN_LOG"
  status=0
  PATH="$standins:$PLAIN_PATH" "$test_bash" "$script" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}
# The last run's facts, for check.
status_is() { [ "$status" -eq "$1" ] || { echo "  status $status, not $1; stdout:"; sed 's/^/    /' "$work/out"; echo "  stderr:"; sed 's/^/    /' "$work/err"; return 1; }; }
says() { grep -qF -- "$1" "$work/out" "$work/err" || { echo "  no \"$1\" in:"; cat "$work/out" "$work/err" | sed 's/^/    /'; return 1; }; }
says_not() { ! grep -qF -- "$1" "$work/out" "$work/err"; }
called() { grep -qxF -- "$1" "$STANDIN_LOG" || { echo "  no call \"$1\" in:"; sed 's/^/    /' "$STANDIN_LOG"; return 1; }; }
not_called() { ! grep -q -- "^$1" "$STANDIN_LOG"; }
finish() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}
