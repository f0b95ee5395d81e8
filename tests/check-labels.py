#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Every test of a tree has exactly one CTest label, and it is one of those
the opening comment of tests/CMakeLists.txt lists, so that `ctest -L LABEL`
runs what the label says and nothing is left out of every label.

    check-labels.py CTEST BUILD_DIR TESTS_CMAKELISTS
"""
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ctest, build, listing = sys.argv[1:4]
# The scheme: the lines "#   name   what it holds" of the labels' comment.
scheme = set()
with open(listing, encoding="utf-8") as f:
    text = f.read()
block = text.split("# The CTest labels.", 1)[1].split("\n\n", 1)[0]
for line in block.splitlines():
    m = re.match(r"^#   ([a-z][a-z-]*) ", line)
    if m:
        scheme.add(m.group(1))
if not scheme:
    sys.exit(f"{listing}: no label scheme found in its opening comment")
# ctest --show-only rewrites the tree's Testing/Temporary/LastTest.log, which
# the run this test is part of is writing (its skip report reads it), so it
# is asked about a copy of the tree's test lists instead.
with tempfile.TemporaryDirectory(prefix="velto-labels.") as copy:
    for testfile in Path(build).rglob("CTestTestfile.cmake"):
        target = Path(copy) / testfile.relative_to(build)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(testfile, target)
    shown = subprocess.run([ctest, "--test-dir", copy, "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
problems = []
tests = json.loads(shown)["tests"]
for test in tests:
    labels = []
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels = prop["value"]
    if len(labels) != 1:
        problems.append(f"{test['name']}: labels {labels}, not one")
    elif labels[0] not in scheme:
        problems.append(f"{test['name']}: label {labels[0]!r} is none of {sorted(scheme)}")
for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"{len(tests)} tests, each with one of the labels {', '.join(sorted(scheme))}")
