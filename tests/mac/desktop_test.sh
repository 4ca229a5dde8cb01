#!/bin/bash
# The steps of the macOS workflow that have a meaning on Linux, run with the real tessary,
# tessary-doctor and tessary-replay against the GTK stand-in, inside a private desktop
# (scripts/headless, which CTest starts around this script):
#   desktop_test.sh BUILD_DIR
# - doctor-check ready, with the stand-in started directly (the Linux way) and as an application
#   bundle through `open` (the macOS way, with the stand-in of open starting the bundle's
#   executable, the GTK stand-in); doctor-check alert;
# - trust-check with no CorelDRAW running;
# - exchanges: its chain checked against the granted process (a stand-in of ps over the
#   runner's chain of processes) and one case of the table run by run-cases.
# The scripts run under TESSARY_TEST_BASH (default bash).
. "$(dirname "$0")/lib.sh"
build=$1
standin="$source_dir/tests/standin/standin.py"

run doctor-check ready --doctor "$build/tessary-doctor" --replay "$build/tessary-replay" --stand-in "$standin" --out "$work/ready"
check "doctor-check ready, the GTK stand-in started directly: passes" status_is 0
check "  the doctor's trace drawn as a page" test -s "$work/ready/doctor.html"
check "  the roles printed" says '"AXRow"'

# The stand-in as an application bundle, opened as on macOS.
app="$work/CorelDRAWStandIn.app"
mkdir -p "$app/Contents/MacOS"
ln -s "$standin" "$app/Contents/MacOS/CorelDRAWStandIn"
printf '<plist version="1.0">\n<dict>\n\t<key>CFBundleExecutable</key>\n\t<string>CorelDRAWStandIn</string>\n</dict>\n</plist>\n' >"$app/Contents/Info.plist"
run doctor-check ready --doctor "$build/tessary-doctor" --replay "$build/tessary-replay" --stand-in "$app" --out "$work/opened"
check "doctor-check ready, the stand-in opened as an application: passes" status_is 0
check "  opened with open -n, its streams to files of the step" \
  called "open [-n] [--stdout] [$work/opened/standin.stdout] [--stderr] [$work/opened/standin.stderr] [$app] [--args] [--ready-file] [$work/opened/ready] [--event-log] [$work/opened/events]"
check "  the process bound is the one its ready file names" says "a run binds pid $(tr -dc 0-9 <"$work/opened/ready")"

run doctor-check alert --doctor "$build/tessary-doctor" --replay "$build/tessary-replay" --stand-in "$standin" --out "$work/alert"
check "doctor-check alert: the alert line fails, the alert described 警告: passes" status_is 0
check "  the descriptions printed" says '"警告"'

run trust-check "$build/tessary" "$work/trust"
check "trust-check with no CorelDRAW running: trusted, passes" status_is 0
check "  the trust line printed" says "trust trusted=yes"

# The step's chain as on a hosted runner: the script's process is taken for the step's shell.
# Only ps has a stand-in here: run-cases asks the front application of lsappinfo where it has
# one, which the GTK stand-in's desktop has not.
mkdir -p "$work/ps-only"
ln -s "$standins/ps" "$standins/record.sh" "$work/ps-only/"
standins="$work/ps-only"
mkdir -p "$work/exchange"
printf '%s\n' "1 0 /sbin/launchd /sbin/launchd" "400 1 /Users/runner/actions-runner/bin/Runner.Listener Runner.Listener run" \
  "500 400 /bin/bash /bin/bash -e step.sh" >"$work/ps-table"
echo 400 >"$work/exchange/responsible-pid"
echo /Users/runner/actions-runner/bin/Runner.Listener >"$work/exchange/responsible-process"
PS_TABLE="$work/ps-table" TESSARY_CHAIN_FROM=500 run exchanges "$work/exchange" "$build/tessary" "$build/tessary-replay" \
  "$standin" "$standin" ACompleteExchange
check "exchanges: the chain ends in the granted process, one case passes" status_is 0
check "  run-cases's last line" says "1 passed, 0 failed"
check "  the case's trace kept" sh -c "ls '$work/exchange/ACompleteExchange/'*.trace >/dev/null"
echo 401 >"$work/exchange/responsible-pid"
PS_TABLE="$work/ps-table" TESSARY_CHAIN_FROM=500 run exchanges "$work/exchange" "$build/tessary" "$build/tessary-replay" \
  "$standin" "$standin" ACompleteExchange
check "exchanges: a chain that ends elsewhere stops before any case" status_is 1
check "  naming both" says "this step's responsible process (400) is not the granted one (401)"
check "  no case run" says_not "passed,"

finish
