#!/usr/bin/env python3
"""clang-tidy over the product's sources, with the project's .clang-tidy; fails on any warning.

usage: check_tidy.py CLANG_TIDY BUILD_DIR SOURCE...
       check_tidy.py --expect CHECK CLANG_TIDY SOURCE_ROOT FAULTY SOUND

The first form reads each source's compile command from BUILD_DIR/compile_commands.json (the
first one for a source that several targets compile), runs the sources in parallel, one
clang-tidy per source, and prints every warning once (a header's warning appears in every
source that includes it). It fails on a warning, on a source that does not compile and on a
source that the build does not compile.

The second form is its own proof, on two small fixture sources (compiled with -std=c++20 and
SOURCE_ROOT on the include path): it passes only if FAULTY, which holds a planted fault, draws a
warning of CHECK, and SOUND, the same code without the fault, draws none; that is if the planted
fault, and it alone, turns the first form red.

The clang-tidy must be the pinned one: its version's major number is 14 (Debian 12's).
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

PINNED_MAJOR = "14"
WARNING = re.compile(r"^(?P<where>[^\s:][^:]*:\d+:\d+): (?P<kind>warning|error): (?P<text>.*?)(?: \[(?P<check>[^\]]+)\])?$")


def die(message):
    print(f"lint.tidy: {message}", file=sys.stderr)
    sys.exit(1)


def check_version(clang_tidy):
    try:
        out = subprocess.run([clang_tidy, "--version"], capture_output=True, text=True).stdout
    except OSError as error:
        die(f"cannot run {clang_tidy} ({error}); scripts/setup installs clang-tidy-14")
    found = re.search(r"version (\d+)\.", out)
    if not found or found.group(1) != PINNED_MAJOR:
        die(f"{clang_tidy} is not clang-tidy {PINNED_MAJOR} (it says: {out.strip() or 'nothing'})")


def tidy(clang_tidy, database_dir, source):
    result = subprocess.run([clang_tidy, "--quiet", "-p", database_dir, source], capture_output=True, text=True)
    return source, result.returncode, result.stdout + result.stderr


def run_all(clang_tidy, database, sources):
    """database: one entry per source. Returns (warnings in order, sources that failed to compile)."""
    with tempfile.TemporaryDirectory(prefix="tessary-tidy-") as scratch:
        with open(os.path.join(scratch, "compile_commands.json"), "w") as out:
            json.dump(database, out)
        jobs = os.cpu_count() or 2
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda s: tidy(clang_tidy, scratch, s), sources))
    seen, warnings, broken = set(), [], []
    for source, status, output in results:
        matches = [m for m in map(WARNING.match, output.splitlines()) if m]
        for match in matches:
            if match.group(0) not in seen:
                seen.add(match.group(0))
                warnings.append(match)
        # An error line says why already; a failure without one would pass unseen.
        if status != 0 and not any(m.group("kind") == "error" for m in matches):
            broken.append(f"{source}: clang-tidy ended with status {status}:\n{output.strip()}")
    return warnings, broken


def check_product(clang_tidy, build_dir, sources):
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path) as f:
            entries = json.load(f)
    except OSError as error:
        die(f"cannot read {path} ({error}); the build writes it (CMAKE_EXPORT_COMPILE_COMMANDS)")
    first = {}
    for entry in entries:
        first.setdefault(os.path.realpath(os.path.join(entry["directory"], entry["file"])), entry)
    database, missing = [], []
    for source in sources:
        entry = first.get(os.path.realpath(source))
        if entry is None:
            missing.append(source)
        else:
            database.append(entry)
    if missing:
        die("not in the build's compile commands: " + ", ".join(missing))
    warnings, broken = run_all(clang_tidy, database, [os.path.realpath(s) for s in sources])
    for match in warnings:
        print(match.group(0))
    for text in broken:
        print(text)
    if warnings or broken:
        die(f"{len(warnings)} warning(s) in {len(sources)} sources; fix them, or leave a check out in "
            ".clang-tidy with its reason (doc/developing.md)")
    print(f"lint.tidy: {len(sources)} sources, no warning")


def self_test(expected, clang_tidy, source_root, faulty, sound):
    compiler = shlex.join(["c++", "-std=c++20", "-I" + os.path.realpath(source_root), "-c"])

    def warnings_of(source):
        source = os.path.realpath(source)
        database = [{"directory": os.path.dirname(source), "file": source,
                     "command": f"{compiler} {shlex.quote(source)}"}]
        warnings, broken = run_all(clang_tidy, database, [source])
        for match in warnings:
            print(match.group(0))
        if broken:
            die("\n".join(broken))
        return warnings

    checks = {check for m in warnings_of(faulty) if m.group("check") for check in m.group("check").split(",")}
    if expected not in checks:
        die(f"the planted fault went unseen: no {expected} warning (found: {sorted(checks) or 'none'})")
    if warnings_of(sound):
        die(f"{sound}, the same code without the fault, draws warnings")
    print(f"lint.tidy_checker: the planted fault is reported as {expected}, and only it")


def main(argv):
    if len(argv) == 6 and argv[0] == "--expect":
        check_version(argv[2])
        self_test(*argv[1:])
    elif len(argv) >= 3 and not argv[0].startswith("-"):
        check_version(argv[0])
        check_product(argv[0], argv[1], argv[2:])
    else:
        die(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    main(sys.argv[1:])
