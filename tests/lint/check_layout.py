#!/usr/bin/env python3
"""Checks that the project's includes run down its layers.

    check_layout.py SOURCE_DIR

- The platform seam (platform/) includes only from platform/: its implementations stand below
  everything else and carry no logic of the tool.
- The folders below the driver (text/, trace/, ax/, target/, input/, replay/) include nothing from
  main/ nor from a tool's folder (tessary-replay/, bench/, tests/), except input/ from
  main/fail.h, the run's one failure path.
- The doctor is part of the tessary executable: there is no tessary-doctor/ folder.

Prints each include that breaks a rule as FILE:LINE: what, and exits 1 when there is one.
"""
import pathlib
import re
import sys

LOWER = ("text", "trace", "ax", "target", "input", "replay")
UPPER = ("main", "tessary-replay", "bench", "tests")
ALLOWED = {("input", "main/fail.h")}
SOURCES = (".h", ".hpp", ".cpp", ".mm", ".c")
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*"([^"]+)"')


def faults(root):
    found = []
    if (root / "tessary-doctor").is_dir():
        found.append("tessary-doctor/: the doctor's code belongs with the tessary executable in main/")
    for top in ("platform",) + LOWER:
        folder = root / top
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                first = included.split("/", 1)[0] if "/" in included else ""
                where = f"{path.relative_to(root)}:{number}"
                if top == "platform":
                    if first and first != "platform" and (root / first).is_dir():
                        found.append(f"{where}: the platform seam includes {included} from above it")
                elif first in UPPER and (top, included) not in ALLOWED:
                    found.append(f"{where}: {top}/ includes {included} from above it")
    return found


def main():
    if len(sys.argv) != 2:
        print("usage: check_layout.py SOURCE_DIR", file=sys.stderr)
        return 2
    found = faults(pathlib.Path(sys.argv[1]))
    for fault in found:
        print(fault, file=sys.stderr)
    if found:
        return 1
    print("every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
