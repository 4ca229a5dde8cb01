#!/usr/bin/env python3
"""The workflows stay thin calls of tested scripts:
    workflows_test.py SOURCE_DIR
- every `run:` block of .github/workflows/macos.yml and release.yml holds at most 5 lines that
  are neither blank nor comments;
- every script of the repository that a `run:` block names exists, and one of the tests of the
  workflows' scripts (tests/mac, tests/packaging) runs it.
Prints one line per finding; status 1 when any."""
import pathlib
import re
import sys

import yaml

source = pathlib.Path(sys.argv[1])
tests = "\n".join(p.read_text(encoding="utf-8")
                  for folder in ("tests/mac", "tests/packaging") for p in sorted((source / folder).glob("*.sh")))
failures = 0
for name in ("macos", "release"):
    workflow = yaml.safe_load((source / ".github/workflows" / f"{name}.yml").read_text(encoding="utf-8"))
    for job_name, job in workflow["jobs"].items():
        for step in job.get("steps", []):
            if "run" not in step:
                continue
            where = f"{name}.yml, job {job_name}, step '{step.get('name', step['run'][:40])}'"
            lines = [l for l in step["run"].splitlines() if l.strip() and not l.strip().startswith("#")]
            if len(lines) > 5:
                print(f"FAIL: {where}: {len(lines)} lines, more than 5")
                failures += 1
            for script in sorted(set(re.findall(r"(?:^|[\s\"'])((?:scripts|tests)/[\w./-]+)", step["run"]))):
                if not (source / script).is_file():
                    print(f"FAIL: {where}: {script} does not exist")
                    failures += 1
                    continue
                base = script.rsplit("/", 1)[1]
                called = (f"run {base} " in tests or f"run {base}\n" in tests or f"/{script}" in tests
                          or f"scripts/{base}" in tests)
                if not called:
                    print(f"FAIL: {where}: no test runs {script}")
                    failures += 1
                else:
                    print(f"ok: {where}: {script} is tested")
print(f"{failures} failed")
sys.exit(1 if failures else 0)
