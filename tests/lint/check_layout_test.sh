#!/usr/bin/env bash
# The layout check refuses each kind of upward include, and passes a tree that has none: a small
# tree is built for each case and the check's exit status and message compared.
#   check_layout_test.sh CHECKER
set -eu
checker=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/layout-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME EXPECTED-STATUS EXPECTED-TEXT FILE CONTENT [FILE CONTENT ...]
case_() {
  name=$1 expected=$2 text=$3
  shift 3
  tree="$work/$name"
  mkdir -p "$tree/main" "$tree/platform/posix" "$tree/trace" "$tree/input" "$tree/replay"
  while [ $# -gt 0 ]; do
    mkdir -p "$(dirname "$tree/$1")"
    printf '%s\n' "$2" >"$tree/$1"
    shift 2
  done
  status=0
  python3 "$checker" "$tree" >"$work/$name.out" 2>&1 || status=$?
  if [ "$status" != "$expected" ] || ! grep -qF -- "$text" "$work/$name.out"; then
    echo "$name: expected status $expected and '$text', got $status:" >&2
    cat "$work/$name.out" >&2
    failures=$((failures + 1))
  fi
}

case_ clean 0 "every include runs down" \
  trace/trace.cpp '#include "trace/trace.h"' \
  input/input.cpp '#include "main/fail.h"' \
  replay/replay_desktop.h '#include "trace/reader.h"' \
  platform/posix/file.cpp '#include "platform/platform.h"'
case_ trace-includes-main 1 'trace/trace.cpp:2: trace/ includes main/version.h' \
  trace/trace.cpp "$(printf '#include "trace/trace.h"\n#include "main/version.h"')"
case_ platform-includes-trace 1 'platform/replay/desktop.cpp:1: the platform seam includes trace/reader.h' \
  platform/replay/desktop.cpp '#include "trace/reader.h"' \
  trace/reader.h '#pragma once'
case_ replay-includes-tool 1 'replay/replay_desktop.cpp:1: replay/ includes tessary-replay/run_view.h' \
  replay/replay_desktop.cpp '#  include "tessary-replay/run_view.h"'
case_ input-includes-other-main 1 'input/input.cpp:1: input/ includes main/run.h' \
  input/input.cpp '#include "main/run.h"'
case_ doctor-folder 1 'tessary-doctor/: the doctor' \
  tessary-doctor/doctor.cpp '#include "main/doctor.h"'

[ "$failures" -eq 0 ] || exit 1
echo "layout check: every case as expected"
