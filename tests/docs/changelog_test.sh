#!/usr/bin/env bash
# CHANGELOG.md has a section of the version that CMake declares: a heading
# "## [VERSION] - YYYY-MM-DD" with text before the next section, which the release's notes are
# made of; and an "## [Unreleased]" section above it.
#   changelog_test.sh SOURCE_DIR VERSION
# Runs under bash 3.2 and BSD awk too.
set -eu
source_dir=$1 version=$2
changelog="$source_dir/CHANGELOG.md"
[ -f "$changelog" ] || { echo "no CHANGELOG.md in $source_dir" >&2; exit 1; }
awk -v version="$version" '
  BEGIN { heading = "## [" version "] - " }
  /^## \[Unreleased\]/ { if (!found) unreleased = 1 }
  index($0, heading) == 1 {
    date = substr($0, length(heading) + 1)
    if (date !~ /^[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]$/) {
      print "CHANGELOG.md:" NR ": the date of " version " is not YYYY-MM-DD: " $0 > "/dev/stderr"; bad = 1
    }
    found++; inside = 1; next
  }
  /^## / { inside = 0 }
  inside && /[^[:space:]]/ { text++ }
  END {
    if (!found) { print "CHANGELOG.md has no section \"## [" version "] - YYYY-MM-DD\"" > "/dev/stderr"; exit 1 }
    if (found > 1) { print "CHANGELOG.md has " found " sections of " version > "/dev/stderr"; exit 1 }
    if (!text) { print "the section of " version " in CHANGELOG.md is empty" > "/dev/stderr"; exit 1 }
    if (!unreleased) { print "CHANGELOG.md has no \"## [Unreleased]\" section above " version > "/dev/stderr"; exit 1 }
    if (bad) exit 1
    print "CHANGELOG.md: section of " version ", " text " lines"
  }' "$changelog"
