#!/bin/bash
# scripts/ci/doctor-check and scripts/ci/trust-check with small programs in place of the
# stand-in, the doctor, tessary and tessary-replay, each answering in one way: what each script
# must refuse, and that a trace without a description or a trust line (a printout that finds
# nothing) never ends the step. The same scripts meet the real programs and the GTK stand-in in
# desktop_test.sh.
#   doctor_check_test.sh  (the scripts run under TESSARY_TEST_BASH, default bash)
. "$(dirname "$0")/lib.sh"

# A stand-in that writes its pid to its ready file and waits (FAKE_NEVER_READY: never ready).
cat >"$work/standin" <<'PROGRAM'
#!/bin/sh
ready=""
while [ $# -gt 0 ]; do
  case "$1" in --ready-file) ready=$2; shift 2 ;; --event-log) : >"$2"; shift 2 ;; *) shift ;; esac
done
[ -n "${FAKE_NEVER_READY:-}" ] && exit 1
trap 'exit 0' TERM
echo $$ >"$ready"
while :; do sleep 0.1; done
PROGRAM
# A doctor that prints every line: ok, or FAKE_FAIL_LINE failing; status FAKE_STATUS (0); its
# trace without any description (FAKE_DESCRIPTION: one window described so).
cat >"$work/doctor" <<'PROGRAM'
#!/bin/sh
for line in permission input signature running answering alert inspector row-in-view row-point run-point in-front rename lock trace; do
  if [ "$line" = "${FAKE_FAIL_LINE:-}" ]; then printf 'fail        %s: broken\n' "$line"
  elif [ "$line" = running ]; then printf 'ok          running: 1 instance; a run binds pid %s\n' "$(cat "$FAKE_READY")"
  else printf 'ok          %s: fine\n' "$line"; fi
done
printf '0.001 1 start program="tessary-doctor"\n' >"$TESSARY_TRACE"
printf '0.002 1 attribute attribute="AXRole" code=0 kind=text value="AXWindow"\n' >>"$TESSARY_TRACE"
[ -z "${FAKE_DESCRIPTION:-}" ] || printf '0.003 1 attribute attribute="AXDescription" code=0 kind=text value="%s"\n' "$FAKE_DESCRIPTION" >>"$TESSARY_TRACE"
[ -z "${FAKE_STDERR:-}" ] || echo "$FAKE_STDERR" >&2
[ -z "${FAKE_CLICK:-}" ] || echo "click" >>"$FAKE_EVENTS"
exit "${FAKE_STATUS:-0}"
PROGRAM
cat >"$work/replay" <<'PROGRAM'
#!/bin/sh
[ "$1" = --html ] && { echo "<html>" >"$2"; exit 0; }
echo "run 1: tessary-doctor as recorded: 2 events, status 0"
PROGRAM
chmod +x "$work/standin" "$work/doctor" "$work/replay"
doctor_check() {  # <mode> <out>
  FAKE_READY="$work/$2/ready" FAKE_EVENTS="$work/$2/events" \
    run doctor-check "$1" --doctor "$work/doctor" --replay "$work/replay" --stand-in "$work/standin" --out "$work/$2"
}

doctor_check ready d1
check "doctor-check ready: every line ok, status 0: passes" status_is 0
check "  no description in the trace: the printout says none and the step goes on" says "descriptions seen:
  (none)"
check "  the roles counted" says '1 "AXWindow"'
check "  the stand-in stopped" sh -c "! kill -0 \$(cat '$work/d1/ready') 2>/dev/null"
FAKE_FAIL_LINE=alert doctor_check ready d2
check "doctor-check ready: a failing line fails" status_is 1
check "  saying so" says "a line of the doctor fails"
FAKE_STATUS=1 doctor_check ready d3
check "doctor-check ready: status 1 fails" says "the doctor's status is 1, not 0"
FAKE_STDERR="a warning" doctor_check ready d4
check "doctor-check ready: standard error fails" says "the doctor wrote to standard error"
FAKE_CLICK=1 doctor_check ready d5
check "doctor-check ready: a changed event log fails" says "the stand-in's event log changed"
FAKE_NEVER_READY=1 doctor_check ready d6
check "doctor-check: a stand-in never ready fails" says "the stand-in never became ready"

FAKE_FAIL_LINE=alert FAKE_STATUS=1 FAKE_DESCRIPTION=警告 doctor_check alert a1
check "doctor-check alert: the alert line fails, status 1, the alert described: passes" status_is 0
FAKE_FAIL_LINE=alert FAKE_STATUS=1 doctor_check alert a2
check "doctor-check alert: no description in the trace fails, after the printout" status_is 1
check "  the printout printed" says "descriptions seen:"
check "  then the failure" says "the trace shows no window whose AXDescription is 警告"
FAKE_STATUS=1 FAKE_DESCRIPTION=警告 doctor_check alert a3
check "doctor-check alert: an alert line that passes fails" says "the doctor's alert line does not fail on an open alert"
run doctor-check sideways --doctor x --replay x --stand-in x --out x
check "doctor-check: an unknown mode is a usage error" status_is 2

# trust-check with tools that answer in one way each (FAKE_TRUST: the trust line's answer, none
# for no line; FAKE_MESSAGE; FAKE_STATUS).
cat >"$work/tool" <<'PROGRAM'
#!/bin/sh
: >"$TESSARY_TRACE"
[ -z "${FAKE_TRUST:-}" ] || printf '0.302 81 trust trusted=%s took=22.030\n' "$FAKE_TRUST" >>"$TESSARY_TRACE"
[ -z "${FAKE_RESULT:-}" ] || : >"$2"
echo "${FAKE_MESSAGE:-TESSARY: CorelDRAW is not running}" >&2
exit "${FAKE_STATUS:-1}"
PROGRAM
chmod +x "$work/tool"
FAKE_TRUST=yes run trust-check "$work/tool" "$work/t1"
check "trust-check: trusted, CorelDRAW not running: passes" status_is 0
check "  the trust line printed" says "trust trusted=yes"
FAKE_TRUST=no FAKE_MESSAGE="TESSARY: macOS accessibility permission is missing" run trust-check "$work/tool" "$work/t2"
check "trust-check: untrusted fails" says "tessary is not trusted for Accessibility"
run trust-check "$work/tool" "$work/t3"
check "trust-check: a trace without a trust line: the printout says none, then it fails" says "  (none)"
check "  as untrusted" says "tessary is not trusted for Accessibility"
FAKE_TRUST=yes FAKE_MESSAGE="TESSARY: something else" run trust-check "$work/tool" "$work/t4"
check "trust-check: another message fails" says "standard error is 'TESSARY: something else', not 'TESSARY: CorelDRAW is not running'"
FAKE_TRUST=yes FAKE_STATUS=0 run trust-check "$work/tool" "$work/t5"
check "trust-check: status 0 fails" says "status 0, not 1"
FAKE_TRUST=yes FAKE_RESULT=1 run trust-check "$work/tool" "$work/t6"
check "trust-check: a result file written fails" says "a result file was written"

finish
