#!/usr/bin/env python3
"""Whether clang-format would change a source; fails naming every source it would change.

usage: check_format.py CLANG_FORMAT ROOT
       check_format.py --expect-misformatted CLANG_FORMAT FAULTY SOUND

The first form checks the sources that ROOT/scripts/format formats (its --list), by the
project's .clang-format. The second is its own proof: it passes only if FAULTY, a fixture with a
planted misformatting, is named and SOUND, the same code formatted, is not.

The clang-format must be the pinned one: its version's major number is 14 (Debian 12's).
"""
import concurrent.futures
import difflib
import os
import re
import subprocess
import sys

PINNED_MAJOR = "14"


def die(message):
    print(f"lint.format: {message}", file=sys.stderr)
    sys.exit(1)


def check_version(clang_format):
    try:
        out = subprocess.run([clang_format, "--version"], capture_output=True, text=True).stdout
    except OSError as error:
        die(f"cannot run {clang_format} ({error}); scripts/setup installs clang-format-14")
    found = re.search(r"clang-format version (\d+)\.", out)
    if not found or found.group(1) != PINNED_MAJOR:
        die(f"{clang_format} is not clang-format {PINNED_MAJOR} (it says: {out.strip() or 'nothing'})")


def changed_lines(clang_format, path):
    """How many lines clang-format would remove or add in the file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    result = subprocess.run([clang_format, "--style=file", path], capture_output=True, text=True)
    if result.returncode != 0:
        die(f"{clang_format} failed on {path}: {result.stderr.strip()}")
    diff = difflib.unified_diff(text.splitlines(), result.stdout.splitlines(), lineterm="", n=0)
    return sum(1 for line in diff if line[:1] in "+-" and not line.startswith(("+++", "---")))


def misformatted(clang_format, paths):
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        counts = list(pool.map(lambda p: changed_lines(clang_format, p), paths))
    return [(path, count) for path, count in zip(paths, counts) if count]


def check_tree(clang_format, root):
    listing = subprocess.run([os.path.join(root, "scripts", "format"), "--list"], capture_output=True, text=True)
    if listing.returncode != 0:
        die(f"scripts/format --list failed: {listing.stderr.strip()}")
    sources = [os.path.join(root, name) for name in listing.stdout.split()]
    if not sources:
        die("scripts/format --list names no source")
    found = misformatted(clang_format, sources)
    for path, count in found:
        print(f"{os.path.relpath(path, root)}: {count} line(s) would change")
    if found:
        die(f"{len(found)} of {len(sources)} sources are not formatted; run scripts/format")
    print(f"lint.format: {len(sources)} sources, all formatted")


def self_test(clang_format, faulty, sound):
    named = [path for path, _ in misformatted(clang_format, [faulty, sound])]
    if faulty not in named:
        die(f"the planted misformatting went unseen: {faulty} is not named")
    if sound in named:
        die(f"{sound}, the same code formatted, is named too")
    print(f"lint.format_checker: the planted misformatting is named ({faulty}), and only it")


def main(argv):
    if len(argv) == 4 and argv[0] == "--expect-misformatted":
        check_version(argv[1])
        self_test(*argv[1:])
    elif len(argv) == 2 and not argv[0].startswith("-"):
        check_version(argv[0])
        check_tree(*argv)
    else:
        die(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    main(sys.argv[1:])
