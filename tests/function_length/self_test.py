#!/usr/bin/env python3
"""The function-length check against a small tree (its file ends in .cpp.in, which the check reads
and the format check leaves alone): it must fail and name every function marked LONG on its opening
brace, and nothing else (not one that braces in its comments or literals would lengthen).

    self_test.py CHECK FIXTURE
"""
import pathlib
import re
import subprocess
import sys

check, fixture = sys.argv[1], pathlib.Path(sys.argv[2])
run = subprocess.run([check, str(fixture)], capture_output=True, text=True)
out = run.stdout + run.stderr
if run.returncode == 0:
    sys.exit("the check passed a tree with over-long functions\n" + out)
expected = set()
for path in sorted(fixture.rglob("*.in")):
    rel = path.relative_to(fixture).as_posix()
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        marked = re.search(r"LONG: (\S+)", line)
        if marked:
            expected.add(f"{rel}:{number}: {marked.group(1)} is ")
reported = [line for line in out.splitlines() if re.match(r"^[^ :]+:[0-9]+: ", line)]
missing = [e for e in sorted(expected) if not any(line.startswith(e) for line in reported)]
if missing or len(reported) != len(expected):
    sys.exit("not reported: " + "; ".join(missing) + "\nexpected: " + "; ".join(sorted(expected)) +
             "\noutput:\n" + out)
print(f"check-function-length names all {len(reported)} over-long functions and nothing else")
