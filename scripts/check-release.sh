#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Checks the tree on one Debian release as a new builder would meet it: in
# a minbase root of that release holding only git and make (and
# ca-certificates), a fresh clone of the tree's committed HEAD, and in the
# clone, as root (which is how the root runs), the README's test command
# and the package build with the release's own tools; then, from this
# machine, the packages' autopkgtests and the README's server recipes on
# the packages built there, in roots of the same release.
#
# usage: check-release.sh RELEASE WORK JOBS
#
# The steps, one line each, with the log named when one fails:
#
#   root        make-debian-root.sh --minbase git,make,ca-certificates
#   clone       git clone of a bundle of HEAD (git bundle), inside the root
#   make check  the README's test command: it installs its own packages
#               with apt-get (scripts/ensure-packages.sh, root, no sudo)
#   make deb    native there, as on a build machine of the release
#   check-deb   make check-deb on those packages (not built again): the
#               release's lintian -I -E --pedantic and the consumer
#   flags       make check-flags FLAGS=debian, then FLAGS=clang (gcc and
#               clang of the release)
#   autopkgtest make check-autopkgtest DEBIAN_RELEASE=RELEASE on the
#               packages of make deb (this machine's make, the release's
#               buildd root, mk/autopkgtest.mk)
#   servers     make check-readme-servers DEBIAN_RELEASE=RELEASE, the same
#               packages
#
# A step that fails does not stop the steps that do not need it (as make
# -k): a failed make check still lets make deb run.  At the end, a summary
# (also in WORK/summary): the release's gcc, GLib, CMake, valgrind and clang,
# the tests passed and skipped (ctest's log of make check), lintian's tags,
# the autopkgtests' results, each step's time and the whole time.  Exits 1
# if a step failed.
#
# Nothing inside has a terminal (setsid, stdin from /dev/null, TERM=dumb):
# whatever would ask a question fails instead of waiting.  The root is
# removed when every step passed (VELTO_KEEP_ROOT=1 keeps it); the logs stay
# in WORK.  VELTO_APT_OPTIONS (by hand, mk/debian-root.mk) reaches the
# roots, e.g. for unstable from a mirror whose Release file has expired.
set -eu

[ $# -eq 3 ] || { echo "usage: $0 RELEASE WORK JOBS" >&2; exit 2; }
release=$1
work=$2
jobs=$3
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "check-release: needs root (mmdebstrap, chroot)" >&2; exit 1; }
[ -f "$top/mk/releases/$release.conf" ] || { echo "check-release: no Debian release $release in mk/releases/" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
clone=/root/velto
all_start=$(date +%s)
failed=""
summary_steps=""

# step NAME LOG COMMAND...: runs COMMAND with its output in LOG, and says
# in one line how it went.
step() {
    name=$1 log=$2
    shift 2
    printf 'check-release %s: %s ... ' "$release" "$name"
    start=$(date +%s)
    if "$@" >"$log" 2>&1 </dev/null; then
        result=ok
    else
        result=FAIL
        failed="$failed, $name"
    fi
    took=$(($(date +%s) - start))
    if [ "$result" = ok ]; then
        echo "ok ($took s)"
    else
        echo "FAIL ($took s; log: $log)"
    fi
    summary_steps="$summary_steps
    $name: $result ($took s)"
    [ "$result" = ok ]
}
skip() {
    echo "check-release $release: $1 ... not run ($2)"
    summary_steps="$summary_steps
    $1: not run ($2)"
    failed="$failed, $1"
}
# in_root COMMAND: runs COMMAND (sh -c) inside the root, with no terminal;
# the root's own PATH and HOME (debian-root-run.sh).  inside COMMAND: the
# same in the clone.
in_root() {
    setsid -w "$top/scripts/debian-root-run.sh" --bind "$work/in:/in" "$root" \
        env TERM=dumb sh -euc "$1"
}
inside() {
    in_root "cd $clone && $1"
}

rm -rf "$root" "$work/in" "$work"/*.log "$work/summary"
mkdir -p "$work/in"
echo "check-release $release: a minbase Debian $release root in $root, a clone of HEAD ($(git -C "$top" rev-parse --short HEAD))"
# The root's recipe changes with its options, so it is always made afresh.
step root "$work/root.log" "$top/scripts/make-debian-root.sh" --minbase git,make,ca-certificates \
    "$root" "$release" || {
    echo "check-release $release: FAIL: no root" >&2
    exit 1
}
git -C "$top" bundle create "$work/in/velto.bundle" HEAD >"$work/bundle.log" 2>&1 ||
    { cat "$work/bundle.log" >&2; exit 1; }
step clone "$work/clone.log" in_root "git -c advice.detachedHead=false clone -q /in/velto.bundle $clone && git -C $clone log -1 --oneline" || {
    echo "check-release $release: FAIL: no clone" >&2
    exit 1
}

step "make check" "$work/check.log" inside "make check JOBS=$jobs" || true
deb=no
step "make deb" "$work/deb.log" inside "make deb JOBS=$jobs" && deb=yes
if [ "$deb" = yes ]; then
    # -o deb: the packages just built, not a second build.
    step "make check-deb" "$work/check-deb.log" inside 'make -o deb check-deb' || true
else
    skip "make check-deb" "no packages"
fi
for flags in debian clang; do
    step "make check-flags FLAGS=$flags" "$work/flags-$flags.log" inside "make check-flags FLAGS=$flags JOBS=$jobs" ||
        true
done

# The versions, while the root still has everything installed.
# shellcheck disable=SC2016
inside 'for tool in gcc clang cmake valgrind pkg-config lintian; do command -v $tool >/dev/null || echo "$tool: none"; done
    command -v gcc >/dev/null && echo "gcc: $(gcc -dumpfullversion)"
    command -v clang >/dev/null && echo "clang: $(clang --version | sed -n "1s/.*version \([^ ]*\).*/\1/p")"
    command -v cmake >/dev/null && echo "CMake: $(cmake --version | sed -n "1s/.* //p")"
    command -v valgrind >/dev/null && echo "valgrind: $(valgrind --version | sed "s/^valgrind-//")"
    command -v pkg-config >/dev/null && echo "GLib: $(pkg-config --modversion glib-2.0 2>/dev/null || echo none)"
    command -v lintian >/dev/null && echo "lintian: $(lintian --version | sed "s/^[Ll]intian v*//")"
    true' >"$work/versions.log" 2>&1 </dev/null || true

# From this machine, on the packages built in the root.
deb_build=$root$clone/build-deb
if [ "$deb" = yes ]; then
    step autopkgtest "$work/autopkgtest.log" make -C "$top" -o deb check-autopkgtest \
        DEBIAN_RELEASE="$release" DEB_BUILD="$deb_build" AUTOPKGTEST_WORK="$work/autopkgtest" || true
    step "readme servers" "$work/readme-servers.log" make -C "$top" -o deb check-readme-servers \
        DEBIAN_RELEASE="$release" DEB_BUILD="$deb_build" README_SERVERS_WORK="$work/readme-servers" || true
else
    skip autopkgtest "no packages"
    skip "readme servers" "no packages"
fi

# The summary.
ctest_log=$root$clone/build/ctest.log
tests="no ctest log"
if [ -f "$ctest_log" ]; then
    cp "$ctest_log" "$work/ctest.log"
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$ctest_log" | tail -n 1)
    failed_tests=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$ctest_log" | tail -n 1)
    passed=$(grep -c 'Test *#[0-9]*: .* Passed' "$ctest_log" || true)
    skipped=$(grep -c 'Test *#[0-9]*: .*\*\*\*Skipped' "$ctest_log" || true)
    tests="$passed passed, $skipped skipped, ${failed_tests:-?} failed, of ${total:-?}"
fi
[ ! -f "$deb_build/build.log" ] || cp "$deb_build/build.log" "$work/deb-build.log"
lintian_result="not run"
if [ -f "$work/check-deb.log" ]; then
    # check-deb.sh's line: "lintian ... CHANGES: I: 2, X: 32 (tags) (log: ...)".
    lintian_result=$(sed -n 's/^lintian -I -E --pedantic [^:]*: \(.*\) (log: [^)]*)$/\1/p' "$work/check-deb.log")
    [ -n "$lintian_result" ] || lintian_result="no tags"
    # check-deb.sh says FAIL: lintian ... for an E or W tag, a tag without
    # a reason, or lintian's own failure.
    if grep -q '^lintian -I -E --pedantic' "$work/check-deb.log" && ! grep -q '^FAIL: lintian' "$work/check-deb.log"; then
        lintian_result="passes; $lintian_result"
    else
        lintian_result="fails; $lintian_result"
    fi
fi
autopkgtest_result="not run"
if [ -d "$work/autopkgtest" ]; then
    autopkgtest_result=$(cat "$work/autopkgtest"/*.out.summary 2>/dev/null | awk '{ print $1, $2 }' | paste -sd ',' - | sed 's/,/, /g')
    autopkgtest_result=${autopkgtest_result:-no results}
fi
{
    echo "Debian $release ($(sed -n 's/^codename: //p' "$top/mk/releases/$release.conf")), HEAD $(git -C "$top" rev-parse --short HEAD):"
    grep -E '^(gcc|GLib|CMake|valgrind|clang|lintian): ' "$work/versions.log" | sort -f |
        paste -sd ';' - | sed 's/;/, /g; s/^/  /'
    echo "  make check: $tests"
    echo "  lintian: $lintian_result"
    echo "  autopkgtests: $autopkgtest_result"
    echo "  steps:$summary_steps"
    echo "  time: $(($(date +%s) - all_start)) s"
} >"$work/summary"
cat "$work/summary"
if [ -n "$failed" ]; then
    echo "check-release $release: FAIL: ${failed#, } (the root stays in $root)" >&2
    exit 1
fi
[ "${VELTO_KEEP_ROOT:-0}" = 1 ] || rm -rf "$root" "$work/in"
echo "check-release $release: passed in $(($(date +%s) - all_start)) s"
