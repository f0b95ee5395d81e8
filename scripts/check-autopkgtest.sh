#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs the packages' autopkgtests (packaging/debian/tests) with autopkgtest's
# own runner, on the packages that make deb built, in a Debian root.
#
# autopkgtest is handed the .changes of make deb, as a distribution's CI
# hands it an upload: the tests come from its source package (.dsc), and the
# binary packages it lists are the ones installed, so nothing is rebuilt.
#
# The testbed is autopkgtest-virt-chroot, which needs root but no daemon and
# no configuration on the machine.  It cannot undo what a test installs, so
# it never gets ROOT itself, only throwaway overlays over it, in layers:
#
#   WORK/base   ROOT cut down to its required and important packages and
#               build-essential, near a minimal Debian testbed: the build
#               tools a package-build root holds would hide a dependency
#               that libvelto-dev lacks or that a test's Depends leaves out
#   WORK/TEST   one layer per test over that, so that each test sees the
#               minimal testbed plus its own Depends and nothing an earlier
#               test installed
#
# ROOT stays as it was, for whatever else uses it.  The overlays and the
# /proc and /dev mounted inside them live in mount namespaces of their own
# and vanish with them, however the run ends.
#
# usage: check-autopkgtest.sh ROOT DEB_BUILD VERSION WORK
set -eu
root=$(realpath "$1")
out=$(realpath "$2")
version=$3
work=$4

[ "$(id -u)" -eq 0 ] || { echo "check-autopkgtest: needs root (chroot and mount)" >&2; exit 1; }
[ -x "$root/usr/bin/apt-get" ] || { echo "check-autopkgtest: $root is not a Debian root" >&2; exit 1; }
# shellcheck disable=SC2012
changes=$(ls "$out"/velto_"$version"-*_"$(dpkg --print-architecture)".changes 2>/dev/null | head -n 1)
[ -n "$changes" ] || { echo "check-autopkgtest: no velto_$version-*.changes in $out; run make deb" >&2; exit 1; }
files=$(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* [^ ]* [^ ]* \([^ ]*\)$/\1/p' "$changes")
dsc=$(printf '%s\n' "$files" | grep '\.dsc$') ||
    { echo "check-autopkgtest: $changes holds no source package" >&2; exit 1; }
printf '%s\n' "$files" | grep -q '\.deb$' ||
    { echo "check-autopkgtest: $changes holds no binary package" >&2; exit 1; }
debian_tar=$out/$(sed -n 's/^ [0-9a-f]* [0-9]* \([^ ]*\.debian\.tar\.[a-z]*\)$/\1/p' "$out/$dsc" | head -n 1)
tests=$(tar -xOf "$debian_tar" debian/tests/control | sed -n 's/^Tests: *//p')
[ -n "$tests" ] || { echo "check-autopkgtest: $dsc has no tests" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# in_overlay LOWER LAYER COMMAND...: mounts an overlay of WORK/LAYER over
# LOWER (one or more directories joined by ":", topmost first) on
# WORK/LAYER.bed, with /proc, /dev and this machine's name service for apt
# inside, and runs COMMAND (outside the testbed) with the variable bed set.
in_overlay() {
    lower=$1 layer=$2
    shift 2
    mkdir -p "$work/$layer" "$work/$layer.work" "$work/$layer.bed"
    # shellcheck disable=SC2016
    unshare --mount --propagation private sh -eu -c '
        lower=$1 layer=$2 bed=$2.bed
        shift 2
        mount -t overlay overlay -o "lowerdir=$lower,upperdir=$layer,workdir=$layer.work" "$bed"
        mount -t proc proc "$bed/proc"
        mount --rbind /dev "$bed/dev"
        cp -L /etc/resolv.conf "$bed/etc/resolv.conf"
        export bed
        "$@"
    ' in-overlay "$lower" "$work/$layer" "$@"
}

# The minimal testbed: package lists (a root may come without them, as
# mmdebstrap leaves it), and everything removed but the required and
# important packages, build-essential (which every test here names, and
# which takes the longest to install) and what autopkgtest installs in any
# testbed for itself (dpkg-dev to unpack the source package, apt-utils for
# the repository of the packages under test).  GLib's development files,
# pkg-config and CMake go, so each test has to bring them.  dpkg skips its
# fsync calls in these throwaway layers: with them, installing the tests'
# Depends takes minutes of waiting on the disk.
# shellcheck disable=SC2016
minimise='
    export DEBIAN_FRONTEND=noninteractive
    echo force-unsafe-io >/etc/dpkg/dpkg.cfg.d/velto-unsafe-io
    apt-get update -q
    dpkg-query -W -f "\${Package}:\${Architecture} \${Priority}\n" >/tmp/priorities
    awk "\$2 == \"required\" || \$2 == \"important\" { print \$1 }" /tmp/priorities |
        xargs apt-mark manual >/dev/null
    awk "\$2 != \"required\" && \$2 != \"important\" { print \$1 }" /tmp/priorities |
        xargs apt-mark auto >/dev/null
    apt-get install -y -q --no-install-recommends build-essential dpkg-dev apt-utils
    apt-get autoremove --purge -y -q -o APT::AutoRemove::RecommendsImportant=false \
        -o APT::AutoRemove::SuggestsImportant=false
    apt-get clean
    rm /tmp/priorities
    echo "minimal testbed: $(dpkg-query -W | wc -l) packages"
'
echo "autopkgtest on $(basename "$changes") ($(printf '%s\n' "$tests" | paste -sd ' ' -)), over $root"
start=$(date +%s)
# shellcheck disable=SC2016
if ! in_overlay "$root" base sh -c 'chroot "$bed" sh -euc "$1"' sh "$minimise" \
    >"$work/base.out" 2>&1; then
    cat "$work/base.out"
    echo "FAIL: cannot make the minimal testbed" >&2
    exit 1
fi
echo "$(tail -n 1 "$work/base.out") ($(($(date +%s) - start)) s)"

# Each test in its own layer.  The tests run as a user, as a web server runs
# a CGI program.
status=0
for test in $tests; do
    start=$(date +%s)
    result=0
    # shellcheck disable=SC2016
    in_overlay "$work/base:$root" "$test" sh -c 'exec autopkgtest \
        --output-dir "$1" --summary "$1.summary" --user nobody --test-name "$2" \
        "$3" -- chroot "$bed"' sh "$work/$test.out" "$test" "$changes" \
        >"$work/$test.log" 2>&1 || result=$?
    summary=$(cat "$work/$test.out.summary" 2>/dev/null || true)
    echo "${summary:-$test (no summary)} ($(($(date +%s) - start)) s; log: $work/$test.log)"
    # autopkgtest's exit status: 0 all passed, 2 some skipped, 4 some
    # failed, 8 no tests, 12 or more the testbed or the packages could not
    # be set up.
    if [ "$result" -ne 0 ] || [ "$(echo "$summary" | awk '{ print $1, $2 }')" != "$test PASS" ]; then
        echo "--- what $test printed:"
        cat "$work/$test.out/$test-stdout" 2>/dev/null || echo "(nothing)"
        echo "--- all that autopkgtest printed for $test:"
        cat "$work/$test.log"
        echo "FAIL: $test: autopkgtest exited with status $result" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] || exit 1
# The layers hold what apt installed (hundreds of MB); the logs stay.
for layer in base $tests; do
    rm -rf "${work:?}/$layer" "$work/$layer.work" "$work/$layer.bed"
done
echo "ok: the autopkgtests pass on the packages of $(basename "$changes")"
