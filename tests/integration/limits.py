# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
"""The examples' limits, read from their own sources, so that a test sends
the largest form or body a program takes, and one more, whatever the
program says it takes: a limit changed in the program is followed here.

    limits.read(path)  -> {"MAX_PARTS": 64, "DEFAULT_MAX_BODY": 68157440, ...}

Each "#define NAME VALUE" line whose value is an integer expression (ul
suffixes, * + - and parentheses) is read; any other is left out.  A name
the tests need and cannot find is an error that names the file and the
name, rather than a silent default."""

import ast
import operator
import re

_DEFINE = re.compile(r"^\s*#\s*define\s+([A-Z_][A-Z0-9_]*)\s+(.+?)\s*(?:/\*.*)?$")
_SUFFIX = re.compile(r"\b(\d+)[uUlL]+\b")
_OPERATORS = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul}


def _value(node):
    if isinstance(node, ast.Constant) and isinstance(node.value, int):
        return node.value
    if isinstance(node, ast.BinOp) and type(node.op) in _OPERATORS:
        return _OPERATORS[type(node.op)](_value(node.left), _value(node.right))
    raise ValueError("not an integer expression")


def read(path):
    """The integer #defines of a C source file, by name."""
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            match = _DEFINE.match(line)
            if not match:
                continue
            text = _SUFFIX.sub(r"\1", match.group(2))
            try:
                found[match.group(1)] = _value(ast.parse(text, mode="eval").body)
            except (SyntaxError, ValueError):
                pass
    return found


def need(path, *names):
    """The values of names in path, in that order; an error naming what is
    missing."""
    found = read(path)
    missing = [name for name in names if name not in found]
    if missing:
        raise SystemExit("%s: no #define of %s with an integer value (the tests read the "
                         "program's limits from it)" % (path, ", ".join(missing)))
    return [found[name] for name in names]
