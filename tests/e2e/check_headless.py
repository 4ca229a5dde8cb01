#!/usr/bin/env python3
"""Checks that nothing of a private desktop (scripts/headless) outlives its run, however the run
ends: the X server, the session bus, the accessibility bus that D-Bus activation starts outside
the command's own processes, and a process of the command's that left its session, ignores
SIGTERM and holds the run's standard output.

usage: check_headless.py --headless PATH

Each case runs scripts/headless around a command that starts all of these (and lists them, so
that the check is not vacuous), with the run's standard output and error on a pipe read here:
  - the command ends by itself with status 3 and leaves the X server stopped;
  - scripts/headless gets SIGTERM while its command runs;
  - scripts/headless and every process below it get SIGKILL, as CTest's time-out does: no trap
    runs, and the run's keeper (a process the run left to init) cleans up after it.
After each: the pipe reaches its end within a bound (no process holds it any more), the status
is the expected one, no process that carries this check's mark in its environment is left, and
nothing of the run is left in the file system: its TMPDIR (a folder of the case's own) is empty
again, and the display number's reservation, X lock file and socket in /tmp are gone (a bound
is given for the keeper's work after SIGKILL). Last, a desktop whose X server does not start on
the number reserved (another server took it meanwhile) is started on another number, and one
whose session bus never starts fails after five numbers, leaving none of them taken.
Each case runs with a PID namespace where the system grants one, and with a session
(TESSARY_HEADLESS_ISOLATION=session).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

# Bounds on a run that should end at once: a loaded machine gets room, a held pipe does not
# pass.
BOUND = 60

FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message, file=sys.stderr)


def marked(mark):
    """The processes whose environment carries the mark, as {pid: name}."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as stream:
                if mark not in stream.read().split(b"\0"):
                    continue
            with open("/proc/%s/comm" % entry) as stream:
                found[int(entry)] = stream.read().strip()
        except OSError:
            pass
    return found


def descendants(pid):
    """pid and every process below it, by their parents in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stream:
                    parents[int(entry)] = int(stream.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    tree, grown = {pid}, True
    while grown:
        below = {child for child, parent in parents.items() if parent in tree} - tree
        grown = bool(below)
        tree |= below
    return tree


# The command inside the desktop: starts the accessibility bus through the session bus, a
# process that leaves the session, ignores SIGTERM and holds standard output, lists what carries
# the mark, then ends as the case asks: "exit" leaves the X server stopped and exits 3, "wait"
# says it is ready and waits.
COMMAND = r'''
set -e
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >"$LISTED.addresses"
echo "$DBUS_SESSION_BUS_ADDRESS" >>"$LISTED.addresses"
(setsid sh -c 'trap "" TERM HUP INT; exec sleep 600' &)
sleep 0.5
echo "${DISPLAY#:}" >"$LISTED.display"
for file in /proc/[0-9]*/environ; do
  if grep -qFxz "$MARK" "$file" 2>/dev/null; then cat "${file%/environ}/comm"; fi
done >"$LISTED"
echo "the command ran"
if [ "$1" = exit ]; then
  kill -STOP "$(tr -dc 0-9 </tmp/.X${DISPLAY#:}-lock)"
  exit 3
fi
: >"$READY"
exec sleep 600
'''


def run_case(headless, isolation, ending, work):
    where = "%s, %s: " % (isolation, ending)
    failures_before = len(FAILURES)
    # Short: the run's sockets lie below its TMPDIR, and a socket's path holds at most 107 bytes.
    token = uuid.uuid4().hex[:12]
    mark = "TESSARY_HEADLESS_CHECK=" + token
    listed = os.path.join(work, token + ".listed")
    ready = os.path.join(work, token + ".ready")
    # The run's own TMPDIR, where it makes its runtime directory: empty again after it.
    temporary = os.path.join(work, token + ".tmp")
    os.mkdir(temporary)
    environment = dict(os.environ, TESSARY_HEADLESS_CHECK=token, MARK=mark, LISTED=listed, READY=ready,
                       TMPDIR=temporary)
    if isolation == "session":
        environment["TESSARY_HEADLESS_ISOLATION"] = "session"
    else:
        environment.pop("TESSARY_HEADLESS_ISOLATION", None)
    process = subprocess.Popen([headless, "sh", "-c", COMMAND, "command", "exit" if ending == "exit" else "wait"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=environment)
    if ending != "exit":
        deadline = time.monotonic() + BOUND
        while not os.path.exists(ready) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(ready):
            fail(where + "the command did not get ready")
        if ending == "SIGTERM":
            process.send_signal(signal.SIGTERM)
        else:
            for pid in descendants(process.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
    start = time.monotonic()
    try:
        output, _ = process.communicate(timeout=BOUND)
    except subprocess.TimeoutExpired:
        fail(where + "the run's output was still held %d s after it ended: %r" % (BOUND, sorted(marked(mark.encode()).values())))
        for pid in marked(mark.encode()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.kill()
        output, _ = process.communicate()
    took = time.monotonic() - start
    text = output.decode("utf-8", "replace")
    expected = {"exit": 3, "SIGTERM": 143, "SIGKILL": -signal.SIGKILL}[ending]
    if process.returncode != expected:
        fail(where + "status %s, not %d; output %r" % (process.returncode, expected, text[-2000:]))
    if "the command ran" not in text:
        fail(where + "the command's output did not come through: %r" % text[-2000:])
    left = marked(mark.encode())
    if left:
        fail(where + "processes of the run outlived it: %r" % sorted(left.items()))
    # Every socket of the run lies in its runtime directory, below its TMPDIR: no bus listens in
    # /tmp, where a daemon killed with SIGKILL leaves its socket file.
    try:
        with open(listed + ".addresses") as stream:
            addresses = re.findall(r"unix:(?:path|dir|tmpdir)=([^,;\"\s]+)", stream.read())
    except OSError:
        addresses = []
    if len(addresses) != 2 or any(not path.startswith(temporary + "/") for path in addresses):
        fail(where + "the buses do not both listen below the run's TMPDIR %s: %r" % (temporary, addresses))
    left_files = files_left(process.pid, listed, temporary, ending == "SIGKILL")
    if left_files:
        fail(where + "files of the run outlived it: %r" % left_files)
    try:
        with open(listed) as stream:
            names = stream.read().split()
    except OSError:
        names = []
    # What the run started, seen by the command: not a vacuous check.
    for name, count in (("Xvfb", 1), ("dbus-daemon", 2), ("at-spi-bus-laun", 1), ("sleep", 1)):
        if names.count(name) < count:
            fail(where + "the run did not start what this check needs (%d %s): %r" % (count, name, names))
    if len(FAILURES) == failures_before:
        print("check_headless: %soutput closed %.1f s after %s; the run had %s; none of them left" %
              (where, took, "its start" if ending == "exit" else ending, ", ".join(sorted(names))))


def files_left(headless_pid, listed, temporary, killed):
    """What of the run is left in the file system: anything in its TMPDIR, and its display's
    reservation, X lock file and socket in /tmp. After SIGKILL the keeper is given a bound to
    clean up; otherwise the run has cleaned up before its output closed."""
    try:
        with open(listed + ".display") as stream:
            number = stream.read().strip()
    except OSError:
        number = None
    deadline = time.monotonic() + (BOUND if killed else 0)
    while True:
        left = [os.path.join(temporary, name) for name in sorted(os.listdir(temporary))]
        if number:
            reservation = "/tmp/.tessary-headless-display-" + number
            x_files = [path for path in ("/tmp/.X%s-lock" % number, "/tmp/.X11-unix/X" + number) if os.path.lexists(path)]
            try:
                with open(os.path.join(reservation, "pid")) as stream:
                    owner = stream.read().strip()
            except OSError:
                owner = None
            # A reservation of another run (made once this one had ended) owns what is there now.
            if owner == str(headless_pid):
                left.append(reservation)
            if owner is None or owner == str(headless_pid):
                left += x_files
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)


# An xvfb-run whose first start fails, as when an X server that something else started at the
# same moment holds the display number: the run goes on on another number.
FAILING_ONCE = r'''#!/bin/sh
if mkdir "$0.failed" 2>/dev/null; then
  echo "Fatal server error: Server is already active for display $2" >&2
  exit 1
fi
exec "$REAL_XVFB_RUN" "$@"
'''


def run_desktop_taken(headless, work):
    where = "a display number taken meanwhile: "
    failures_before = len(FAILURES)
    tools = os.path.join(work, "tools")
    os.mkdir(tools)
    fake = os.path.join(tools, "xvfb-run")
    with open(fake, "w") as stream:
        stream.write(FAILING_ONCE)
    os.chmod(fake, 0o755)
    temporary = os.path.join(work, "taken.tmp")
    os.mkdir(temporary)
    environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], TMPDIR=temporary,
                       REAL_XVFB_RUN=shutil.which("xvfb-run"))
    run = subprocess.run([headless, "sh", "-c", 'echo "the command ran on $DISPLAY"'], stdin=subprocess.DEVNULL,
                         capture_output=True, env=environment, timeout=BOUND)
    text = run.stdout.decode("utf-8", "replace")
    if run.returncode != 0 or "the command ran on :" not in text:
        fail(where + "status %d, output %r, errors %r" % (run.returncode, text, run.stderr[-2000:]))
    if not os.path.isdir(fake + ".failed"):
        fail(where + "the first start did not fail: the check proves nothing")
    if os.listdir(temporary):
        fail(where + "files of the run outlived it: %r" % os.listdir(temporary))
    if len(FAILURES) == failures_before:
        print("check_headless: " + where + "the first start failed, the command ran on another number")


def x_server_listens(number):
    """Whether an X server listens on the display number's abstract address."""
    with open("/proc/net/unix") as stream:
        return any(line.split()[-1] == "@/tmp/.X11-unix/X" + number for line in stream.read().splitlines()[1:]
                   if len(line.split()) >= 8)


def run_desktop_never_starts(headless, work):
    """A session bus that never starts, after the X server has: five numbers are tried, the run
    fails with the daemons' log, and none of the five keeps a lock file, socket or reservation."""
    where = "a desktop that never starts: "
    failures_before = len(FAILURES)
    tools = os.path.join(work, "failing-bus")
    os.mkdir(tools)
    fake = os.path.join(tools, "dbus-run-session")
    with open(fake, "w") as stream:
        stream.write("#!/bin/sh\necho 'the session bus did not start' >&2\nexit 1\n")
    os.chmod(fake, 0o755)
    temporary = os.path.join(work, "never.tmp")
    os.mkdir(temporary)
    environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], TMPDIR=temporary)
    run = subprocess.run([headless, "true"], stdin=subprocess.DEVNULL, capture_output=True, env=environment,
                         timeout=BOUND)
    errors = run.stderr.decode("utf-8", "replace")
    tried = re.search(r"display numbers tried: ([0-9 ]+)\)", errors)
    if run.returncode != 2 or tried is None or errors.count("the session bus did not start") != 5:
        fail(where + "status %d, errors %r" % (run.returncode, errors[-2000:]))
        return
    left = os.listdir(temporary)
    for number in tried.group(1).split():
        reservation = "/tmp/.tessary-headless-display-" + number
        for path in ("/tmp/.X%s-lock" % number, "/tmp/.X11-unix/X" + number, reservation):
            # Another run may have taken the number since (reserved, or an X server of another
            # suite's, which listens there): its files are its own. A file left has no server.
            if os.path.lexists(path) and not os.path.exists(reservation) and not x_server_listens(number):
                left.append(path)
    if left:
        fail(where + "files of the run outlived it: %r" % left)
    if len(FAILURES) == failures_before:
        print("check_headless: " + where + "numbers %s tried, nothing of them left" % tried.group(1).strip())


def namespace_granted():
    try:
        return subprocess.run(["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "true"],
                              capture_output=True, timeout=BOUND).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", required=True)
    args = parser.parse_args()
    isolations = ["session"]
    if namespace_granted():
        isolations.insert(0, "namespace")
    else:
        print("check_headless: no PID namespace granted here: the session alone is checked")
    with tempfile.TemporaryDirectory() as work:
        for isolation in isolations:
            for ending in ("exit", "SIGTERM", "SIGKILL"):
                run_case(args.headless, isolation, ending, work)
        run_desktop_taken(args.headless, work)
        run_desktop_never_starts(args.headless, work)
    if FAILURES:
        print("check_headless: %d failures" % len(FAILURES), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
