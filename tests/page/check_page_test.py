#!/usr/bin/env python3
"""Checks check_page.py itself, with the real browser behind a stand-in (browser-standin) that
shows it as a loaded machine would:

  - a slow machine: the browser's own times cover a hundredth of what they cover here. The
    check must still see the page's closing script run: it must bound the load itself, never by
    the browser's own --timeout, which stops the load where it has got to (and then dumps that
    part, or reports that the load timed out, or, with a screenshot asked for, may hang until
    the check's own bound).
  - two checks at the same moment in one folder (page.hostile and page.stray-line, as CTest runs
    them): each load held a second before the browser starts, so that the two checks' loads
    overlap. Both pass, no page is loaded by both, and no page is rewritten while it is loaded.

usage: check_page_test.py --check check_page.py --replay BIN --standin browser-standin
                          --browser BIN --traces DIR --out DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message, file=sys.stderr)


def start(args, trace, out, extra, environment):
    return subprocess.Popen([sys.executable, args.check, "--replay", args.replay, "--trace", trace, "--out", out,
                             "--browser", args.standin] + extra,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=environment)


def finish(process, what):
    output = process.communicate(timeout=900)[0].decode("utf-8", "replace")
    if process.returncode != 0:
        fail("%s: check_page.py ended with status %d: %s" % (what, process.returncode, output[-1500:]))
    return output


def main():
    parser = argparse.ArgumentParser()
    for option in ("--check", "--replay", "--standin", "--browser", "--traces", "--out"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    browser = shutil.which(args.browser)
    if browser is None:
        raise SystemExit("check_page_test: no browser %s (scripts/setup installs chromium-headless-shell)" % args.browser)
    base = dict(os.environ, TESSARY_REAL_BROWSER=browser)

    # A slow machine.
    slow = dict(base, TESSARY_BROWSER_SLOWDOWN="100")
    output = finish(start(args, os.path.join(args.traces, "stray-line.trace"), os.path.join(args.out, "slow"), [], slow),
                    "a browser 100 times slower")
    if not FAILURES:
        print("check_page_test: a browser 100 times slower: %s" % output.strip().splitlines()[-1])

    # Two checks at once in one folder.
    loads = os.path.join(args.out, "loads")
    shared = os.path.join(args.out, "shared")
    processes = []
    for name in ("hostile", "stray-line"):
        environment = dict(base, TESSARY_BROWSER_LOADS=loads, TESSARY_BROWSER_HOLD="1", TESSARY_BROWSER_CHECK=name)
        processes.append((name, start(args, os.path.join(args.traces, name + ".trace"), shared, ["--hostile"], environment)))
    for name, process in processes:
        finish(process, "page.%s beside the other" % name)
    with open(loads) as stream:
        records = [line.split(" ", 3) for line in stream.read().splitlines()]
    loaders = {}
    for check, before, after, page in records:
        loaders.setdefault(page, set()).add(check)
        if before != after:
            fail("%s: the page %s was rewritten while it was loaded" % (check, page))
    for page, checks in sorted(loaders.items()):
        if len(checks) > 1:
            fail("the page %s was loaded by both checks: %s" % (page, ", ".join(sorted(checks))))
    if len(records) != 6:
        fail("%d loads, not 3 for each check: %r" % (len(records), records))
    if FAILURES:
        print("check_page_test: %d failures" % len(FAILURES), file=sys.stderr)
        return 1
    print("check_page_test: two hostile checks at once in one folder: %d pages, each loaded by one check, none "
          "rewritten while loaded" % len(loaders))
    return 0


if __name__ == "__main__":
    sys.exit(main())
