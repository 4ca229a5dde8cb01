# Shared by the scripts of scripts/ci (sourced, not run). Runs under macOS's bash 3.2.

# counted <pattern> <file>: the text values that the trace's lines of one attribute hold,
# counted, one "count value" a line; a trace with none prints "(none)". A printout, never a
# check: finding nothing is no failure.
counted() {
  local found
  found=$(grep -o "attribute=\"$1\" code=0 kind=text value=\"[^\"]*\"" "$2" 2>/dev/null | sed 's/.*value=//' | sort | uniq -c || true)
  if [ -n "$found" ]; then printf '%s\n' "$found"; else echo "  (none)"; fi
}

# front_application: the front application as Launch Services names it, on one line; a
# printout, so a runner without lsappinfo or without a front application says so.
front_application() {
  local asn
  if ! command -v lsappinfo >/dev/null 2>&1; then echo "(no lsappinfo)"; return 0; fi
  asn=$(lsappinfo front 2>/dev/null) || { echo "(none)"; return 0; }
  lsappinfo info "$asn" 2>/dev/null | head -n 3 | tr -s ' \n' ' ' || true
  echo
}

# start_standin <program> <dir> <options...>: starts the CorelDRAW stand-in with its ready file
# and event log in <dir> and waits for it (30 s at most); sets standin_pid. An application
# bundle (a path ending in .app, macOS) starts as a user's application does, through Launch
# Services (open -n), its process id from its ready file; any other program (the GTK stand-in
# on Linux) starts as a child of this script. 1 when it never became ready.
start_standin() {
  local program=$1 dir=$2 tenths=300 child=""
  shift 2
  rm -f "$dir/ready"
  case "$program" in
    *.app)
      open -n --stdout "$dir/standin.stdout" --stderr "$dir/standin.stderr" "$program" \
        --args --ready-file "$dir/ready" --event-log "$dir/events" "$@" || return 1 ;;
    *)
      (cd "$dir" && exec "$program" --ready-file "$dir/ready" --event-log "$dir/events" "$@" \
        >"$dir/standin.stdout" 2>"$dir/standin.stderr" </dev/null) &
      child=$! ;;
  esac
  while [ ! -s "$dir/ready" ]; do
    if [ "$tenths" -le 0 ] || { [ -n "$child" ] && ! kill -0 "$child" 2>/dev/null; }; then
      [ -z "$child" ] || kill "$child" 2>/dev/null
      return 1
    fi
    sleep 0.1
    tenths=$((tenths - 1))
  done
  standin_pid=$(tr -dc 0-9 <"$dir/ready")
  [ -n "$standin_pid" ]
}

# stop_standin: stops it and waits (5 s at most), so that the next step finds one instance.
stop_standin() {
  local tenths=50
  [ -n "${standin_pid:-}" ] || return 0
  kill "$standin_pid" 2>/dev/null || true
  while kill -0 "$standin_pid" 2>/dev/null && [ "$tenths" -gt 0 ]; do sleep 0.1; tenths=$((tenths - 1)); done
  kill -9 "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
  standin_pid=""
}

# with_alarm <seconds> <command...>: the command, killed after <seconds> (perl is on every Mac).
with_alarm() {
  local seconds=$1
  shift
  perl -e 'alarm shift; exec @ARGV or die "cannot run $ARGV[0]\n"' "$seconds" "$@"
}
