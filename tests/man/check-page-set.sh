#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Checks that the manual covers exactly the operations that velto.h
# declares: one page velto_NAME.3 per operation, no page for anything else,
# each page named and titled after its operation, and every synopsis (the
# operation's own page and the overview velto.3) giving the prototype exactly
# as the header declares it.
#
# usage: check-page-set.sh MANDOC HEADER MAN_DIR
set -u
mandoc=$1
header=$2
man_dir=$3
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

command -v "$mandoc" >/dev/null 2>&1 || { echo "FAIL: mandoc not found ($mandoc)" >&2; exit 1; }

# Declarations start in the first column; doc comments start with " *".
declared=$(grep -E '^[A-Za-z]' "$header" | grep -oE '\bvelto_[a-z_]+\(' | tr -d '(' | sort -u)
[ -n "$declared" ] || { echo "FAIL: no operations found in $header" >&2; exit 1; }

pages=$(cd "$man_dir" && ls velto_*.3 2>/dev/null | sed 's/\.3$//' | sort)
[ "$pages" = "$declared" ] || fail "pages and declared operations differ:
$(printf '%s\n' "$declared" >"${TMPDIR:-/tmp}/velto-declared.$$"
  printf '%s\n' "$pages" | diff -u "${TMPDIR:-/tmp}/velto-declared.$$" - | tail -n +3
  rm -f "${TMPDIR:-/tmp}/velto-declared.$$")"
[ -f "$man_dir/velto.3" ] || fail "no overview page velto.3"

# One prototype per line, white space squeezed: "gchar *name(type arg, ...);".
normalise() {
    tr '\n' ' ' | sed -e 's/[[:space:]][[:space:]]*/ /g' -e 's/\* /*/g' \
        -e 's/( /(/g' -e 's/ )/)/g' -e 's/ ;/;/g' -e 's/ $//'
}
prototype() {
    awk -v name="$1" '
        !started && /^[A-Za-z]/ && index($0, name "(") { started = 1 }
        started { print; if (index($0, ";")) exit }' "$header" | normalise
}
# The SYNOPSIS as mandoc renders it, without overstriking.
synopsis() {
    "$mandoc" -Tascii -O width=400 "$1" 2>/dev/null | sed 's/.\x08//g' |
        awk '/^SYNOPSIS/ { on = 1; next } /^[A-Z]/ { on = 0 } on' | normalise
}

overview=$( [ -f "$man_dir/velto.3" ] && synopsis "$man_dir/velto.3")
for name in $declared; do
    page="$man_dir/$name.3"
    [ -f "$page" ] || continue
    proto=$(prototype "$name")
    upper=$(echo "$name" | tr '[:lower:]' '[:upper:]')
    grep -qx "\.Nm $name" "$page" || fail "$name.3: .Nm is not $name"
    grep -qx "\.Dt $upper 3" "$page" || fail "$name.3: .Dt is not '$upper 3'"
    grep -qx '\.In velto\.h' "$page" || fail "$name.3: the synopsis does not include velto.h"
    case "$(synopsis "$page")" in
    *"$proto"*) ;;
    *) fail "$name.3: the synopsis does not show the declared prototype '$proto'" ;;
    esac
    case "$overview" in
    *"$proto"*) ;;
    *) fail "velto.3: the synopsis does not show '$proto'" ;;
    esac
done

[ "$status" -eq 0 ] && echo "ok: one page for each of the $(echo "$declared" | wc -l) operations, prototypes as declared"
exit "$status"
