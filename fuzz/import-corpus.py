#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Writes the header values of a web-platform-tests MIME-type input list
(JSON: {"inputs": {"<source>": ["value", ...], ...}}) into a libFuzzer seed
directory, one file per distinct value, named wpt-<first 12 hex digits of
its SHA-1>.

The values are JavaScript strings standing for header bytes: code points up
to 255 are written as single bytes (ISO 8859-1), and a value with a higher
code point is written in UTF-8.

usage: fuzz/import-corpus.py INPUTS.json [fuzz/corpus/parse_header]
"""
import hashlib
import json
import os
import sys


def to_bytes(value):
    try:
        return value.encode("latin-1")
    except UnicodeEncodeError:
        return value.encode("utf-8")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    source = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) == 3 else "fuzz/corpus/parse_header"
    with open(source, encoding="utf-8") as f:
        inputs = json.load(f)["inputs"]
    os.makedirs(target, exist_ok=True)
    written = set()
    for values in inputs.values():
        for value in values:
            data = to_bytes(value)
            name = "wpt-" + hashlib.sha1(data).hexdigest()[:12]
            if name in written:
                continue
            written.add(name)
            with open(os.path.join(target, name), "wb") as f:
                f.write(data)
    print(f"{len(written)} inputs written to {target}")


if __name__ == "__main__":
    main()
