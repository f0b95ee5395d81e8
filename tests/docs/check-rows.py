#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""The guides' lists of rows agree with the rows.

A guide lists the rows of a folder of data (a flag set per file in
mk/flags/, a cross target per file in mk/cross/, a Debian release per file
in mk/releases/) in a markdown table right after a marker line

    <!-- rows: mk/flags -->

whose first column holds each row's name in backticks (one or more names a
cell).  Every table must name exactly the folder's rows, and each folder
must have a table in one of the guides at least.  A column that states what
a row keeps (FACTS: a cross target's C library, Debian release, packages)
must say what the row says.  The rows must also name
one another truly: a cross target's release: is a row of mk/releases/, a
flag set's "runs: cross T..." names rows of mk/cross/, and every flag set
names its compilers (cc:, cxx:).

usage: check-rows.py TOP GUIDE...          check the guides against TOP/mk
       check-rows.py --catch TOP GUIDE... WORK
                                           the check must refuse stale lists
                                           planted in copies under WORK
"""
import re
import shutil
import sys
from pathlib import Path

FOLDERS = ("mk/flags", "mk/cross", "mk/releases")
MARKER = re.compile(r"^<!-- rows: (\S+) -->\s*$")


def rows_of(top, folder):
    return {p.stem for p in (top / folder).glob("*.conf")}


def tables(guide):
    """(line number, folder, names) for each marked table of GUIDE; a marker
    with no table after it gives None for names."""
    lines = guide.read_text(encoding="utf-8").splitlines()
    found = []
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j + 1 >= len(lines) or not lines[j].startswith("|") or \
                not re.match(r"^\|[-:| ]+\|?\s*$", lines[j + 1]):
            found.append((i + 1, m.group(1), None))
            continue
        names = set()
        header = [cell.strip() for cell in lines[j].strip().strip("|").split("|")]
        cells = []
        for number, row in enumerate(lines[j + 2:], start=j + 3):
            if not row.startswith("|"):
                break
            values = [cell.strip() for cell in row.strip().strip("|").split("|")]
            row_names = re.findall(r"`([^`]+)`", values[0])
            names.update(row_names)
            for name in row_names:
                cells.append((number, name, dict(zip(header[1:], values[1:]))))
        found.append((i + 1, m.group(1), names))
        CELLS[(guide, i + 1)] = cells
    return found


# The columns of a table that state a fact a row keeps: the column's title,
# the row's key the message names, and what the cell says for a row (None:
# anything but "yes").  Packages are built for the glibc targets of a Debian
# port, as the Makefile's DEB_CROSS_ARCHS picks them.
CELLS = {}
FACTS = {
    "mk/cross": (
        ("C library", "libc", lambda row: row.get("libc", "")),
        ("Debian", "release", lambda row: row.get("release", "")),
        ("Packages", "debian-port",
         lambda row: "yes" if row.get("debian-port") == "yes" and row.get("libc") == "glibc"
         else None),
    ),
}


def check_facts(top, guide, line, folder, where):
    """A cell under a column of FACTS must say what the row says."""
    problems = []
    for number, name, cells in CELLS.get((guide, line), []):
        conf = top / folder / f"{name}.conf"
        if not conf.exists():
            continue
        row = keys(conf)
        for title, key, reads in FACTS.get(folder, ()):
            if title not in cells:
                continue
            want = reads(row)
            cell = cells[title]
            if (want is None and cell == "yes") or (want is not None and cell != want):
                problems.append(f"{where.rsplit(':', 1)[0]}:{number}: `{name}`'s {title} says "
                                f"{cell!r}, but {folder}/{name}.conf has {key}: {row.get(key, '')}")
    return problems


def keys(row):
    """The row's keys, each with its values joined."""
    found = {}
    for line in row.read_text(encoding="utf-8").splitlines():
        m = re.match(r"^([a-z][a-z0-9-]*):\s*(.*?)\s*$", line)
        if m:
            found[m.group(1)] = (found.get(m.group(1), "") + " " + m.group(2)).strip()
    return found


def check_references(top):
    problems = []
    releases = rows_of(top, "mk/releases")
    targets = rows_of(top, "mk/cross")
    for name in sorted(targets):
        release = keys(top / "mk/cross" / f"{name}.conf").get("release", "")
        if release not in releases:
            problems.append(f"mk/cross/{name}.conf: release: {release!r} is no row of mk/releases/")
    for name in sorted(rows_of(top, "mk/flags")):
        row = keys(top / "mk/flags" / f"{name}.conf")
        for key in ("cc", "cxx"):
            if not row.get(key):
                problems.append(f"mk/flags/{name}.conf: no {key}: line")
        runs = row.get("runs", "").split()
        if runs[:1] == ["cross"]:
            for target in runs[1:]:
                if target not in targets:
                    problems.append(f"mk/flags/{name}.conf: runs: cross {target}, which is no row "
                                    f"of mk/cross/")
    return problems


def check(top, guides):
    """The problems, one message each."""
    problems = check_references(top)
    covered = set()
    for guide in guides:
        for line, folder, names in tables(guide):
            try:
                shown = guide.resolve().relative_to(top.resolve())
            except ValueError:
                shown = guide.name
            where = f"{shown}:{line}"
            if folder not in FOLDERS:
                problems.append(f"{where}: the marker names {folder}, none of {', '.join(FOLDERS)}")
                continue
            if names is None:
                problems.append(f"{where}: no markdown table follows the marker for {folder}")
                continue
            covered.add(folder)
            problems += check_facts(top, guide, line, folder, where)
            rows = rows_of(top, folder)
            for name in sorted(rows - names):
                problems.append(f"{where}: the list of {folder} lacks `{name}` ({folder}/{name}.conf)")
            for name in sorted(names - rows):
                problems.append(f"{where}: the list of {folder} names `{name}`, which has no row "
                                f"({folder}/{name}.conf)")
    for folder in FOLDERS:
        if folder not in covered:
            problems.append(f"no guide lists {folder} (a table after <!-- rows: {folder} -->)")
    return problems


def catch(top, guides, work):
    """Each planted fault must be refused with a message that names it."""
    def copy():
        if work.exists():
            shutil.rmtree(work)
        for folder in FOLDERS:
            shutil.copytree(top / folder, work / folder)
        copies = []
        for guide in guides:
            shutil.copy(guide, work / guide.name)
            copies.append(work / guide.name)
        return copies

    def first_table(copies, folder):
        for guide in copies:
            for line, f, names in tables(guide):
                if f == folder and names:
                    return guide, line, sorted(names)[0]
        raise SystemExit(f"catch: no table of {folder} to plant into")

    failures = 0

    def expect(what, copies, needle):
        nonlocal failures
        problems = check(work, copies)
        if not any(needle in p for p in problems):
            print(f"FAIL: {what}: the check did not say {needle!r}; it said: {problems}")
            failures += 1
        else:
            print(f"caught: {what}")

    copies = copy()
    if check(work, copies):
        print(f"FAIL: the unplanted copies do not pass: {check(work, copies)}")
        return 1
    for folder in FOLDERS:
        copies = copy()
        sample = sorted((work / folder).glob("*.conf"))[0]
        shutil.copy(sample, work / folder / "planted-row.conf")
        expect(f"a new row in {folder} that no list names", copies, "lacks `planted-row`")

        copies = copy()
        guide, line, name = first_table(copies, folder)
        (work / folder / f"{name}.conf").unlink()
        expect(f"a row of {folder} removed that {guide.name}:{line} still names", copies,
               f"names `{name}`, which has no row")

        copies = copy()
        for guide in copies:
            text = guide.read_text(encoding="utf-8")
            guide.write_text(text.replace(f"<!-- rows: {folder} -->", ""), encoding="utf-8")
        expect(f"every list of {folder} dropped", copies, f"no guide lists {folder}")

    copies = copy()
    for row in sorted((work / "mk/cross").glob("*.conf")):
        text = row.read_text(encoding="utf-8")
        if re.search(r"(?m)^release: 12$", text):
            row.write_text(re.sub(r"(?m)^release: 12$", "release: 13", text), encoding="utf-8")
            break
    expect("a cross target moved to another release, the lists not", copies,
           f"'s Debian says '12', but mk/cross/{row.name} has release: 13")
    copies = copy()
    for row in sorted((work / "mk/cross").glob("*.conf")):
        text = row.read_text(encoding="utf-8")
        if re.search(r"(?m)^debian-port: yes$", text) and re.search(r"(?m)^libc: glibc$", text):
            row.write_text(re.sub(r"(?m)^debian-port: yes$", "debian-port: no", text),
                           encoding="utf-8")
            break
    expect("a cross target's packages dropped, the lists not", copies,
           f"'s Packages says 'yes', but mk/cross/{row.name} has debian-port: no")
    copies = copy()
    row = sorted((work / "mk/cross").glob("*.conf"))[0]
    row.write_text(re.sub(r"(?m)^release:.*$", "release: 99", row.read_text(encoding="utf-8")),
                   encoding="utf-8")
    expect("a cross target of a release with no row", copies, "is no row of mk/releases/")
    copies = copy()
    row = sorted((work / "mk/flags").glob("*.conf"))[0]
    row.write_text(re.sub(r"(?m)^cxx:.*\n", "", row.read_text(encoding="utf-8")), encoding="utf-8")
    expect("a flag set without cxx:", copies, f"mk/flags/{row.name}: no cxx: line")
    copies = copy()
    row = sorted((work / "mk/flags").glob("*.conf"))[0]
    row.write_text(re.sub(r"(?m)^runs:.*$", "runs: cross planted-target",
                          row.read_text(encoding="utf-8")), encoding="utf-8")
    expect("a flag set run on a cross target with no row", copies, "planted-target")
    return 1 if failures else 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "--catch":
        top = Path(argv[2])
        return catch(top, [Path(g) for g in argv[3:-1]], Path(argv[-1]))
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    top = Path(argv[1])
    problems = check(top, [Path(g) for g in argv[2:]])
    for p in problems:
        print(p)
    if problems:
        print("The lists above must name exactly the rows of their folder: add or remove the "
              "table's rows (first column, the name in backticks).")
        return 1
    print("every list of rows names exactly its folder's rows")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
