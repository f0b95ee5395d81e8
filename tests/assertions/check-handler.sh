#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# A library built with the C++ library's assertions keeps the shape of the
# plain one, and resolves the assertions' failure handler inside itself: the
# handler is a local symbol there, neither imported nor exported.
#
# usage: check-handler.sh CHECK-SHARED-OBJECT LIBRARY READELF NM VERSION PROGRAM
set -u
check=$1
shift
so=$1
nm=$3
handler=_ZSt21__glibcxx_assert_failPKciS0_S0_
status=0

sh "$check" "$@" || status=1
# "t": a local symbol in .text, perhaps a copy that the optimiser specialised
# (with LTO, the handler may remain only as NAME.constprop.0).  Without it the
# copy never called the handler (the assertions were not compiled in) and
# this check would prove nothing.
"$nm" "$so" | grep -Eq " t $handler(\.[a-z]+\.[0-9]+)*\$" ||
    { echo "FAIL: $so defines no local $handler: $("$nm" "$so" | grep "$handler")" >&2; status=1; }
if "$nm" -D "$so" | grep -q "$handler"; then
    echo "FAIL: $so has $handler in its dynamic symbols: $("$nm" -D "$so" | grep "$handler")" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "ok: $so calls its own hidden $handler"
exit "$status"
