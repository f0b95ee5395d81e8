#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""A page that names a program's limit and says what it is: the value it
gives must be the one the program's source defines.

    check-page-limits.py PAGE SOURCE

Each ".Dv NAME" of PAGE that the next lines follow with "is NUMBER" is
checked against "#define NAME" in SOURCE (read as tests/integration/limits.py
reads the examples' limits); a page naming a limit SOURCE lacks fails too."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
import limits  # noqa: E402

page, source = sys.argv[1:3]
defined = limits.read(source)
lines = open(page, encoding="utf-8").read().split("\n")
failures = []
checked = 0
for number, line in enumerate(lines):
    match = re.match(r"^\.Dv ([A-Z_][A-Z0-9_]*)\b", line)
    if not match:
        continue
    stated = re.search(r"\bis (\d+)\b", " ".join(lines[number + 1:number + 4]))
    if not stated:
        continue
    name, value = match.group(1), int(stated.group(1))
    checked += 1
    if name not in defined:
        failures.append("%s:%d: %s is given as %d, but %s defines no %s"
                        % (page, number + 1, name, value, source, name))
    elif defined[name] != value:
        failures.append("%s:%d: %s is given as %d; %s defines it as %d"
                        % (page, number + 1, name, value, source, defined[name]))
for failure in failures:
    print(failure)
if failures:
    sys.exit(1)
print("%s: %d stated limit(s) agree with %s" % (page, checked, source))
