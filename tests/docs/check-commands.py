#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""Checks that the commands a Markdown guide gives would run in this tree.

usage: check-commands.py TOP FILE.md...
       check-commands.py --list-files TOP

The commands are the lines of its ``sh`` blocks (continuations joined,
here-documents and comments left out, split at ``&&``, ``||``, ``;`` and
``|``) and its inline code that begins with ``make``, ``cmake`` or a path in
the tree.  For each:

- ``make``: every target must be one that make knows (its database, read
  with ``make -pnq`` in TOP, which runs no recipe), every variable set on
  its command line or in front of it must be one the make files set or
  read, or that a script they run reads from the environment (make exports
  command-line variables to its recipes); each option must be one of make's
  own; and ``ARCH=NAME`` must name a target that the make files list
  (``DEB_CROSS_ARCHS`` for ``make deb``).  Nothing is run: a dry run
  (``make -n``) would still run every recipe line that calls make again,
  and whatever else that line holds.  Placeholders such as ``<arch>`` are
  taken as any value.
- ``cmake`` and any ``-DNAME=...``: NAME must be CMake's own (``CMAKE_``)
  or appear in the tree's CMake files.
- a path in the tree (``scripts/...``, ``tests/...``): it must be a file of
  the source tree, or a folder holding one, and a script that is run (the
  command's first word, or any ``.sh`` or ``.py`` under ``scripts/`` with a
  ``#!`` line; one without is sourced) must be executable.

The files of the source tree are those git tracks when TOP is the top of a
git work tree.  Elsewhere (a release tarball, and the package build's copy
of it, which may sit inside another clone's build folder) they are every
file under TOP but those of build trees (see source_files), which other
tests may be writing while this one reads.

Every fault is printed with its file and line; the exit status is 1 when
there is any.
"""
import os
import re
import shlex
import subprocess
import sys

TREE_DIRS = ("scripts/", "tests/", "fuzz/", "bench/", "examples/", "packaging/", "cmake/",
             "mk/", "man/", "abi/", "doc/", "src/", "include/", ".ci/")
# make's options that take the next word as their argument.
MAKE_ARG_OPTIONS = {"-j", "-C", "-f", "-l", "-o", "-W", "-I"}
MAKE_FLAG_OPTIONS = {"-n", "-k", "-s", "-B", "-i", "-q", "-r", "-R", "-e", "-w",
                     "--no-print-directory", "--keep-going", "--dry-run", "--silent",
                     "--always-make"}


def blocks_and_inline(text):
    """Yields (line number, command text, whether it is from a sh block)."""
    lines = text.split("\n")
    prose = []  # (line number, text) of the lines outside fenced blocks
    i = 0
    while i < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[i])
        if not fence:
            prose.append((i + 1, lines[i]))
            i += 1
            continue
        language = fence.group(1)
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append((i + 1, lines[i]))
            i += 1
        i += 1
        if language == "sh":
            yield from sh_commands(body)
    yield from inline_commands(prose)


def sh_commands(body):
    heredoc = None
    pending = ""
    start = 0
    for number, line in body:
        if heredoc is not None:
            if line.strip() == heredoc:
                heredoc = None
            continue
        if not pending:
            start = number
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        line = pending + line
        pending = ""
        marker = re.search(r"<<-?\s*'?\"?(\w+)", line)
        if marker:
            heredoc = marker.group(1)
            line = line[:marker.start()]
        line = strip_comment(line)
        for part in re.split(r"&&|\|\||;|\|", line):
            if part.strip():
                yield start, part.strip(), True


def strip_comment(line):
    """The line without a comment that starts outside quotes."""
    quote = None
    for index, char in enumerate(line):
        if quote:
            if char == quote:
                quote = None
        elif char in "'\"":
            quote = char
        elif char == "#" and (index == 0 or line[index - 1].isspace()):
            return line[:index]
    return line


def inline_commands(prose):
    # Inline code may wrap: the spans are found in the joined text, and each
    # keeps the number of the line where it starts.
    text = ""
    starts = []
    for number, line in prose:
        starts.append((len(text), number))
        text += line + "\n"
    for match in re.finditer(r"`([^`]+)`", text):
        number = max(n for offset, n in starts if offset <= match.start())
        span = " ".join(match.group(1).split())
        words = span.split()
        if not words:
            continue
        first = next((w for w in words if not re.match(r"^[A-Z_][A-Z0-9_]*=", w)), "")
        if first in ("make", "cmake") or first.startswith(TREE_DIRS):
            yield number, span, False
        else:
            # Options and paths named in prose are checked on their own.
            for word in words:
                if word.startswith("-D") or word.startswith(TREE_DIRS):
                    yield number, word, False


def is_build_tree(path, name, at_top):
    """Whether a folder of TOP is none of the sources': version control, a
    build tree of any name (build*/ as this tree's make files name them,
    obj-<triplet>/ as a Debian package build names its own, or any folder
    where CMake configured, is configuring or tries a compile: it holds a
    CMakeCache.txt, or is a CMakeFiles), Python's caches, and the debian/
    that a package build makes at the top from packaging/debian and fills
    with the installed trees."""
    return (name in (".git", "CMakeFiles", "__pycache__") or name.startswith(("build", "obj-"))
            or (at_top and name == "debian")
            or os.path.lexists(os.path.join(path, "CMakeCache.txt")))


def source_files(top):
    """The files of the source tree, relative to TOP and sorted: what git
    tracks (and the work tree still has) when TOP is a work tree's top;
    otherwise every file under TOP outside the build trees."""
    top = os.path.realpath(top)
    try:
        shown = subprocess.run(["git", "-C", top, "rev-parse", "--show-toplevel"],
                               capture_output=True, text=True)
        if shown.returncode == 0 and os.path.realpath(shown.stdout.strip()) == top:
            listed = subprocess.run(["git", "-C", top, "ls-files", "-z"], capture_output=True,
                                    check=True).stdout.decode("utf-8", "surrogateescape")
            return sorted(f for f in listed.split("\0")
                          if f and os.path.isfile(os.path.join(top, f)))
    except OSError:  # no git
        pass
    found = []
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if not is_build_tree(os.path.join(root, d), d, root == top)]
        # A .git file points to a repository elsewhere (a worktree's, whose
        # repository this root or container may not see).
        found += [os.path.relpath(os.path.join(root, f), top) for f in files if f != ".git"]
    return sorted(found)


class Tree:
    def __init__(self, top):
        self.top = top
        self.files = source_files(top)
        database = subprocess.run(["make", "-C", top, "-pnq", "all"], capture_output=True,
                                  text=True).stdout
        self.targets = set()
        self.variables = set()
        self.values = {}
        lines = database.split("\n")
        for index, line in enumerate(lines):
            previous = lines[index - 1] if index else ""
            if previous.startswith("# makefile"):
                variable = re.match(
                    r"^(?:override |export )?([A-Za-z_][A-Za-z0-9_.-]*)\s*[:?+]?=\s*(.*)$", line)
                if variable:
                    self.variables.add(variable.group(1))
                    self.values[variable.group(1)] = variable.group(2)
                    continue
            target = re.match(r"^([^#\s=:][^=:]*?):(?!=)", line)
            if target and previous != "# Not a target:":
                self.targets.update(target.group(1).split())
        # Variables the make files read, and those the scripts they run read
        # from the environment.
        self.make_text = self.read_files(["Makefile"] + self.files_under("mk", ".mk"))
        self.script_text = self.read_files(self.files_under("scripts", ".sh") +
                                           self.files_under("tests", ".sh") +
                                           self.files_under("tests", ".py"))
        self.cmake_text = self.read_files(
            self.files_under(".", "CMakeLists.txt") + self.files_under("cmake", ".cmake") +
            self.files_under("cmake", ".in"))

    def files_under(self, folder, suffix):
        prefix = "" if folder == "." else folder.rstrip("/") + "/"
        return [f for f in self.files if f.startswith(prefix) and f.endswith(suffix)]

    def holds(self, path):
        """Whether path is a file of the source tree or a folder holding one."""
        path = os.path.normpath(path)
        return path in self.files or any(f.startswith(path + "/") for f in self.files)

    def read_files(self, names):
        text = ""
        for name in names:
            with open(os.path.join(self.top, name), encoding="utf-8", errors="replace") as f:
                text += f.read() + "\n"
        return text

    def knows_variable(self, name):
        if name in self.variables:
            return True
        word = r"(?<![A-Za-z0-9_])" + re.escape(name) + r"(?![A-Za-z0-9_])"
        return bool(re.search(r"\$[({]" + re.escape(name) + r"[)}:]", self.make_text) or
                    re.search(r"\$\{?" + re.escape(name) + r"\b", self.script_text) or
                    re.search(r"environ(?:\.get\(|\[)['\"]" + re.escape(name), self.script_text) or
                    (re.search(r"\$\{?" + word, self.make_text)))

    def knows_cmake_option(self, name):
        return name.startswith("CMAKE_") or re.search(
            r"(?<![A-Za-z0-9_])" + re.escape(name) + r"(?![A-Za-z0-9_])", self.cmake_text)


def check_make(tree, words, line, faults):
    index = 0
    assignments = []
    while index < len(words) and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[index]):
        assignments.append(words[index])
        index += 1
    index += 1  # make
    targets = []
    while index < len(words):
        word = words[index]
        if word in MAKE_ARG_OPTIONS:
            index += 2
            continue
        if re.match(r"^-j\d*$", word) or re.match(r"^-[nksBiqrRepwt]+$", word) or \
                word in MAKE_FLAG_OPTIONS:
            index += 1
            continue
        if word.startswith("-"):
            faults.append("make has no option %s" % word)
        elif re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", word):
            assignments.append(word)
        else:
            targets.append(word)
        index += 1
    for assignment in assignments:
        name = assignment.split("=", 1)[0]
        if not tree.knows_variable(name):
            faults.append("no make file or script they run uses the variable %s" % name)
    for target in targets:
        if "<" not in target and target not in tree.targets:
            faults.append("make knows no target %s" % target)
    # ARCH names a cross target: one that the make files list for it.
    for assignment in assignments:
        name, value = assignment.split("=", 1)
        if name != "ARCH" or "<" in value:
            continue
        lists = ["DEB_CROSS_ARCHS"] if targets == ["deb"] else [
            "CROSS_ARCHS", "CROSS_MUSL_ARCHS", "DEB_CROSS_ARCHS"]
        allowed = set(w for l in lists for w in tree.values.get(l, "").split())
        if value not in allowed:
            faults.append("ARCH=%s is none of %s" % (value, " ".join(sorted(allowed))))


def check_command(tree, text, from_block):
    faults = []
    try:
        words = shlex.split(text)
    except ValueError:
        words = text.split()
    if not words:
        return faults
    rest = [w for w in words if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", w)]
    first = rest[0] if rest else ""
    if first == "make" and (from_block or len(rest) > 1):
        check_make(tree, words, text, faults)
    for word in words:
        option = re.match(r"^-D([A-Za-z_][A-Za-z0-9_]*)(?::[A-Z]+)?=", word)
        if option and (first == "cmake" or not from_block) and not tree.knows_cmake_option(
                option.group(1)):
            faults.append("the CMake files have no option %s" % option.group(1))
        path = word.rstrip(",.:;)")
        if path.startswith(TREE_DIRS) and not re.search(r"[<*$]", path):
            full = os.path.join(tree.top, path)
            if not tree.holds(path):
                faults.append("no %s in the tree" % path)
            elif os.path.isfile(full) and ((word == first and (from_block or len(words) > 1)) or (
                    path.startswith("scripts/") and path.endswith((".sh", ".py"))
                    and runs_itself(full))) and not os.access(full, os.X_OK):
                faults.append("%s is not executable" % path)
    return faults


def runs_itself(path):
    """A script with a #! line is run; one without is sourced by others."""
    with open(path, "rb") as f:
        return f.read(2) == b"#!"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--list-files":
        # The files it reads as the source tree, one a line.
        for name in source_files(sys.argv[2]):
            print(name)
        return 0
    if len(sys.argv) < 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    top = os.path.abspath(sys.argv[1])
    tree = Tree(top)
    if "check" not in tree.targets:
        print("FAIL: cannot read make's database in %s" % top, file=sys.stderr)
        return 1
    status = 0
    checked = 0
    for name in sys.argv[2:]:
        with open(name, encoding="utf-8") as f:
            text = f.read()
        shown = os.path.relpath(name, top) if os.path.isabs(name) else name
        for number, command, from_block in blocks_and_inline(text):
            checked += 1
            for fault in check_command(tree, command, from_block):
                print("%s:%d: %s\n    in: %s" % (shown, number, fault, command))
                status = 1
    if status == 0:
        print("ok: %d commands of %s would run as written" % (checked, " ".join(
            os.path.basename(n) for n in sys.argv[2:])))
    return status


if __name__ == "__main__":
    sys.exit(main())
