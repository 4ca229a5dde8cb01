#!/bin/bash
# The scripts of the macOS workflow's steps that only a Mac gives meaning to, against stand-ins
# of the macOS commands (tests/mac/standins): each one's path where all goes well, each failure
# it must report (its own message, a non-zero status), and printouts that find nothing.
#   runner_test.sh        (the scripts run under TESSARY_TEST_BASH, default bash)
. "$(dirname "$0")/lib.sh"

# ---- brew-deps ----
BREW_INSTALLED="cmake pkgconf" run brew-deps cmake utf8proc pkgconf
check "brew-deps: installs only what is missing" status_is 0
check "  brew install utf8proc" called "brew [install] [utf8proc]"
check "  never cmake again" not_called "brew \[install\] \[cmake\]"
BREW_INSTALL_STATUS=1 run brew-deps fast_float
check "brew-deps: a failing install fails, naming it" status_is 1
check "  its message" says "brew install fast_float failed"
run brew-deps
check "brew-deps: no formula is a usage error" status_is 2

# ---- unicode-data ----
# The real compiler and utf8proc (scripts/packages.txt; Homebrew's on a Mac), curl a stand-in.
export GITHUB_ENV="$work/github-env"
: >"$GITHUB_ENV"
run unicode-data "$work/unicode"
check "unicode-data: fetches both files of utf8proc's Unicode version" status_is 0
version=$(sed -n 's/^Unicode \([0-9.]*\) conformance data.*/\1/p' "$work/out")
check "  names the version ($version)" test -n "$version"
check "  GraphemeBreakTest.txt" called "curl [-fsSL] [https://www.unicode.org/Public/$version/ucd/auxiliary/GraphemeBreakTest.txt] [-o] [$work/unicode/auxiliary/GraphemeBreakTest.txt]"
check "  NormalizationTest.txt" test -s "$work/unicode/NormalizationTest.txt"
check "  TESSARY_UNICODE_DATA for the next steps" grep -qx "TESSARY_UNICODE_DATA=$work/unicode" "$GITHUB_ENV"
CURL_FAIL_FOR=NormalizationTest run unicode-data "$work/unicode2"
check "unicode-data: a download that fails fails the step" status_is 1
check "  naming the address" says "cannot download https://www.unicode.org/Public/$version/ucd/NormalizationTest.txt"
unset GITHUB_ENV

# ---- command-line-checks ----
# A tool that answers as tessary does without CorelDRAW, and ones wrong in one respect each.
tool() {  # <name> <line of shell run first, may be empty>
  cat >"$work/$1" <<TOOL
#!/bin/sh
$2
if [ \$# -ne 2 ]; then echo "TESSARY: usage: tessary <command-id> <absolute-result-path>" >&2; exit 1; fi
case "\$2" in /*) ;; *) echo "TESSARY: result path must be absolute" >&2; exit 1 ;; esac
echo "TESSARY: CorelDRAW is not running" >&2; exit 1
TOOL
  chmod +x "$work/$1"
}
tool sound ""
run command-line-checks "$work/sound" "$work/scratch"
check "command-line-checks: a sound tool passes all nine" status_is 0
check "  9 passed, 0 failed" says "9 passed, 0 failed"
tool writes-result 'case "$2" in /*) [ $# -eq 2 ] && : >"$2" ;; esac'
run command-line-checks "$work/writes-result" "$work/scratch"
check "command-line-checks: a result file written fails" status_is 1
check "  and says so" says "FAIL: a result file was written"
tool prints '[ "$1" = only-one ] && echo stray'
run command-line-checks "$work/prints" "$work/scratch"
check "command-line-checks: standard output on a usage error fails" status_is 1
check "  naming the call" says "FAIL: tessary only-one -> status 1"
tool two-lines 'case "$2" in /*) [ $# -eq 2 ] && { echo "TESSARY: CorelDRAW is not running" >&2; echo more >&2; exit 1; } ;; esac'
run command-line-checks "$work/two-lines" "$work/scratch"
check "command-line-checks: two lines of standard error fail" says "8 passed, 1 failed"

# ---- standin-bundles ----
bundle() {  # <dir> <name> <identifier>
  mkdir -p "$1/$2.app/Contents/MacOS"
  printf '<plist version="1.0">\n<dict>\n\t<key>CFBundleIdentifier</key>\n\t<string>%s</string>\n\t<key>CFBundleExecutable</key>\n\t<string>%s</string>\n</dict>\n</plist>\n' "$3" "$2" >"$1/$2.app/Contents/Info.plist"
}
export TESSARY_PLISTBUDDY="$standins/PlistBuddy"
bundle "$work/apps" CorelDRAWStandIn com.corel.coreldrawsuite.2022.coreldraw
bundle "$work/apps" TessaryCover com.tessary.cover
run standin-bundles "$work/apps"
check "standin-bundles: both bundles, their signatures verified" status_is 0
check "  the cover's signature verified" called "codesign [--verify] [--verbose] [$work/apps/TessaryCover.app]"
check "  its identifier printed" says "$work/apps/TessaryCover.app: com.tessary.cover"
CODESIGN_INVALID_FOR="$work/apps/TessaryCover.app" run standin-bundles "$work/apps"
check "standin-bundles: an invalid signature fails" status_is 1
check "  naming the bundle" says "the signature of $work/apps/TessaryCover.app does not verify"
bundle "$work/apps2" CorelDRAWStandIn com.example.standin
bundle "$work/apps2" TessaryCover com.tessary.cover
run standin-bundles "$work/apps2"
check "standin-bundles: a stand-in under another identifier fails" says "the CorelDRAW stand-in is com.example.standin, not com.corel.coreldrawsuite.2022.coreldraw"

# ---- runner-facts ----
tcc_db() {  # <file>: an access table with the columns of macOS 15
  "$SQLITE3_REAL" "$1" "CREATE TABLE access (service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL,
    auth_value INTEGER NOT NULL, auth_reason INTEGER NOT NULL, auth_version INTEGER NOT NULL, csreq BLOB, policy_id INTEGER,
    indirect_object_identifier_type INTEGER, indirect_object_identifier TEXT NOT NULL DEFAULT 'UNUSED',
    indirect_object_code_identity BLOB, flags INTEGER, last_modified INTEGER NOT NULL DEFAULT 0, pid INTEGER,
    pid_version INTEGER, boot_uuid TEXT NOT NULL DEFAULT 'UNUSED', last_reminded INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (service, client, client_type, indirect_object_identifier));"
}
export TESSARY_TCC_SYSTEM_DB="$work/system-TCC.db" TESSARY_TCC_USER_DB="$work/user-TCC.db"
tcc_db "$TESSARY_TCC_SYSTEM_DB"; tcc_db "$TESSARY_TCC_USER_DB"
"$SQLITE3_REAL" "$TESSARY_TCC_SYSTEM_DB" "INSERT INTO access (service, client, client_type, auth_value, auth_reason, auth_version) VALUES ('kTCCServicePostEvent', '/usr/local/bin/provisioner', 1, 2, 4, 1)"
run runner-facts
check "runner-facts: every fact shown" status_is 0
check "  the system" says "ProductVersion:		15.5"
check "  the display" says "Main Display: Yes"
check "  the console user, as BSD stat names it" says "runner"
check "  the front application" says 'bundleID="com.apple.finder"'
check "  the grants the image holds" says "kTCCServicePostEvent|/usr/local/bin/provisioner|1|2"
check "  read with sudo from the system database" called "sudo [sqlite3] [-cmd] [.timeout 5000] [$TESSARY_TCC_SYSTEM_DB] [PRAGMA table_info(access)]"
check "  the columns of the access table" says "service client client_type auth_value"
SW_VERS_STATUS=1 CSRUTIL_STATUS=1 SYSTEM_PROFILER_EMPTY=1 STAT_FAIL=1 LSAPPINFO_NONE=1 SQLITE3_FAIL=1 run runner-facts
check "runner-facts: a runner that gives no fact at all never fails the job" status_is 0
check "  the system not given, said so" says "system: not given (status 1)"
check "  no display listed, said so" says "displays: not given (status 1)"
check "  no grants readable, said so" says "system grants: not given (status 5) Error: database is locked"

# ---- responsible-process ----
# The chain of a step on a hosted runner: its shell, the runner's worker and listener, launchd.
cat >"$work/ps-table" <<'TABLE'
1 0 /sbin/launchd /sbin/launchd
400 1 /Users/runner/actions-runner/bin/Runner.Listener /Users/runner/actions-runner/bin/Runner.Listener run
450 400 /Users/runner/actions-runner/bin/Runner.Worker /Users/runner/actions-runner/bin/Runner.Worker spawnclient 107 110
500 450 /bin/bash /bin/bash -e /Users/runner/work/_temp/step.sh
TABLE
export PS_TABLE="$work/ps-table" TESSARY_CHAIN_FROM=500
run responsible-process "$work/exchange"
check "responsible-process: the runner's listener, by its path" status_is 0
check "  its process id written" test "$(cat "$work/exchange/responsible-pid")" = 400
check "  its path written" test "$(cat "$work/exchange/responsible-process")" = /Users/runner/actions-runner/bin/Runner.Listener
check "  no bundle identifier" test -f "$work/exchange/responsible-bundle-id" -a -z "$(cat "$work/exchange/responsible-bundle-id")"
check "  the chain printed" says "450  /Users/runner/actions-runner/bin/Runner.Worker  (parent 400)"
run responsible-process --check "$work/exchange"
check "responsible-process --check: the same chain passes" status_is 0
printf '401\n' >"$work/exchange/responsible-pid"
run responsible-process --check "$work/exchange"
check "responsible-process --check: a chain that ends elsewhere fails" status_is 1
check "  naming both" says "this step's responsible process (400) is not the granted one (401)"
# launchd by its name, a relative name resolved by lsof, an application's bundle identifier.
mkdir -p "$work/Agent.app/Contents/MacOS"
bundle "$work" Agent com.example.agent
sed -e 's|^1 0 /sbin/launchd.*|1 0 launchd launchd|' -e "s|^400 1 [^ ]*|400 1 Agent|" "$work/ps-table" >"$work/ps-table2"
PS_TABLE="$work/ps-table2" LSOF_TXT="$work/Agent.app/Contents/MacOS/Agent" run responsible-process "$work/exchange2"
check "responsible-process: launchd by its name; a relative name resolved by lsof" status_is 0
check "  the path from lsof" test "$(cat "$work/exchange2/responsible-process")" = "$work/Agent.app/Contents/MacOS/Agent"
check "  an application's bundle identifier" test "$(cat "$work/exchange2/responsible-bundle-id")" = com.example.agent
sed 's|^1 0 /sbin/launchd.*|1 0 /sbin/init /sbin/init|' "$work/ps-table" >"$work/ps-table3"
PS_TABLE="$work/ps-table3" run responsible-process "$work/exchange3"
check "responsible-process: process 1 not launchd fails" status_is 1
check "  naming it" says "process 1 is '/sbin/init', not launchd"
sed "s|^400 1 [^ ]*|400 1 Listener|" "$work/ps-table" >"$work/ps-table4"
PS_TABLE="$work/ps-table4" LSOF_TXT="" run responsible-process "$work/exchange4"
check "responsible-process: no absolute path fails" says "the responsible process (400) has no absolute path: ''"
PS_TABLE="$work/ps-table" TESSARY_CHAIN_FROM=600 run responsible-process "$work/exchange5"
check "responsible-process: a process ps does not know fails" says "ps knows no process 600"
unset TESSARY_CHAIN_FROM

# ---- grant-access ----
export TESSARY_GRANT_RETRY_SECONDS=0
granted() {  # <database> <service> <client> <type>
  test "$("$SQLITE3_REAL" "$1" "SELECT auth_value FROM access WHERE service = '$2' AND client = '$3' AND client_type = $4")" = 2
}
run grant-access "$work/exchange2" /build/tessary
check "grant-access: every grant written and read back" status_is 0
for client in "$work/Agent.app/Contents/MacOS/Agent 1" "/build/tessary 1" "com.example.agent 0"; do
  set -- $client
  check "  Accessibility for $1" granted "$TESSARY_TCC_SYSTEM_DB" kTCCServiceAccessibility "$1" "$2"
  check "  PostEvent in the system database for $1" granted "$TESSARY_TCC_SYSTEM_DB" kTCCServicePostEvent "$1" "$2"
  check "  PostEvent in the user's database for $1" granted "$TESSARY_TCC_USER_DB" kTCCServicePostEvent "$1" "$2"
done
check "  screen capture for screencapture" granted "$TESSARY_TCC_SYSTEM_DB" kTCCServiceScreenCapture /usr/sbin/screencapture 1
check "  the system database written as root" grep -q "^sudo \[sqlite3\] .*\[$TESSARY_TCC_SYSTEM_DB\] \[INSERT OR REPLACE" "$STANDIN_LOG"
check "  the user's database not" bash -c "! grep -q '^sudo .*user-TCC.db' '$STANDIN_LOG'"
SQLITE3_DROP_WRITES=1 run grant-access "$work/exchange" /build/tessary
check "grant-access: a grant that does not read back fails" status_is 1
check "  after five tries" test "$(grep -c '^attempt [0-9] to grant kTCCServiceAccessibility to /Users/runner/actions-runner/bin/Runner.Listener failed' "$work/out")" -eq 5
check "  naming the grant" says "could not grant kTCCServiceAccessibility to /Users/runner/actions-runner/bin/Runner.Listener in $TESSARY_TCC_SYSTEM_DB: it does not read back"
run grant-access "$work/nowhere" /build/tessary
check "grant-access: no responsible process written fails" says "no responsible process in $work/nowhere"

# ---- tcc-log ----
mkdir -p "$work/log"
echo "2026-12-13 02:00:00" >"$work/log/job-start"
cat >"$work/tcc-lines" <<'LINES'
2026-12-13 02:00:01.000000+0000  localhost tccd[123]: [com.apple.TCC:access] AUTHREQ_RESULT: msgID=1, authValue=2, authReason=4, service=kTCCServiceAccessibility
2026-12-13 02:00:02.000000+0000  localhost tccd[123]: [com.apple.TCC:access] something else
LINES
LOG_LINES="$work/tcc-lines" run tcc-log "$work/log"
check "tcc-log: the log kept and the Accessibility lines printed" status_is 0
check "  asked for TCC's subsystem since the start" called "sudo [log] [show] [--start] [2026-12-13 02:00:00] [--info] [--debug] [--style] [syslog] [--predicate] [subsystem == \"com.apple.TCC\"]"
check "  kept whole" cmp "$work/tcc-lines" "$work/log/tcc.log"
check "  the line about Accessibility printed" says "service=kTCCServiceAccessibility"
check "  the other not" says_not "something else"
grep -v Accessibility "$work/tcc-lines" >"$work/tcc-other"
LOG_LINES="$work/tcc-other" run tcc-log "$work/log"
check "tcc-log: no line about Accessibility or tessary is no failure" status_is 0
run tcc-log "$work/log"
check "tcc-log: an empty log fails" status_is 1
check "  and says so" says "the unified log holds no line of TCC since 2026-12-13 02:00:00"
LOG_STATUS=64 LOG_LINES="$work/tcc-lines" run tcc-log "$work/log"
check "tcc-log: log show failing fails" says "log show failed"
run tcc-log "$work/no-start"
check "tcc-log: no start time fails" says "no start time in $work/no-start/job-start"

# ---- static-utf8proc (scripts/static-utf8proc) ----
mkdir -p "$work/brew/opt/utf8proc/lib/pkgconfig" "$work/brew/opt/utf8proc/include"
echo archive >"$work/brew/opt/utf8proc/lib/libutf8proc.a"
echo header >"$work/brew/opt/utf8proc/include/utf8proc.h"
printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: libutf8proc\nDescription: x\nVersion: 2.10.0\nLibs: -L${libdir} -lutf8proc\nCflags: -I${includedir}\n' \
  "$work/brew/opt/utf8proc" >"$work/brew/opt/utf8proc/lib/pkgconfig/libutf8proc.pc"
BREW_PREFIX="$work/brew" run "$source_dir/scripts/static-utf8proc" "$work/static"
check "static-utf8proc: a pkg-config folder of the static library" status_is 0
check "  version 2.10.0, static only" env PKG_CONFIG_PATH="$work/static/lib/pkgconfig" sh -c \
  "test \"\$(pkg-config --modversion libutf8proc)\" = 2.10.0 && pkg-config --libs libutf8proc | grep -q -- '-L$work/static/lib'"
check "  the library copied" cmp "$work/brew/opt/utf8proc/lib/libutf8proc.a" "$work/static/lib/libutf8proc.a"
rm "$work/brew/opt/utf8proc/lib/libutf8proc.a"
BREW_PREFIX="$work/brew" run "$source_dir/scripts/static-utf8proc" "$work/static2"
check "static-utf8proc: no static library fails" says "has no static library"

finish
