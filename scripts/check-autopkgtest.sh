#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Runs the packages' autopkgtests (packaging/debian/tests) with autopkgtest's
# own runner, on the packages that make deb built, in a Debian root.
#
# The testbed is autopkgtest-virt-chroot, which needs root but no daemon and
# no configuration on the machine.  It cannot undo what the tests install, so
# it is given a throwaway overlay over ROOT rather than ROOT itself: the
# packages apt installs for the tests land in WORK/upper, and ROOT stays as
# it was for whatever else uses it.  The overlay and the /proc and /dev the
# tests need inside it are mounted in a mount namespace of this script's
# own, so they vanish with it, however the run ends.
#
# autopkgtest is handed the .changes of make deb, as a distribution's CI
# hands it an upload: the tests come from its source package (.dsc), and the
# binary packages it lists are the ones installed, so nothing is rebuilt.
#
# usage: check-autopkgtest.sh ROOT DEB_BUILD VERSION WORK
set -eu
root=$(realpath "$1")
out=$(realpath "$2")
version=$3
work=$4

[ "$(id -u)" -eq 0 ] || { echo "check-autopkgtest: needs root (chroot and mount)" >&2; exit 1; }
[ -x "$root/usr/bin/apt-get" ] || { echo "check-autopkgtest: $root is not a Debian root" >&2; exit 1; }
changes=$(ls "$out"/velto_"$version"-*_"$(dpkg --print-architecture)".changes 2>/dev/null | head -n 1)
[ -n "$changes" ] || { echo "check-autopkgtest: no velto_$version-*.changes in $out; run make deb" >&2; exit 1; }
files=$(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* [^ ]* [^ ]* \([^ ]*\)$/\1/p' "$changes")
printf '%s\n' "$files" | grep -q '\.dsc$' ||
    { echo "check-autopkgtest: $changes holds no source package" >&2; exit 1; }
printf '%s\n' "$files" | grep -q '\.deb$' ||
    { echo "check-autopkgtest: $changes holds no binary package" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/upper" "$work/overlay-work" "$work/testbed"
work=$(realpath "$work")

echo "autopkgtest on $(basename "$changes") in an overlay over $root:"
printf '  %s\n' $files
status=0
# shellcheck disable=SC2016
unshare --mount --propagation private sh -eu -c '
    root=$1 work=$2 changes=$3
    bed=$work/testbed
    mount -t overlay overlay \
        -o "lowerdir=$root,upperdir=$work/upper,workdir=$work/overlay-work" "$bed"
    mount -t proc proc "$bed/proc"
    mount --rbind /dev "$bed/dev"
    # apt in the testbed fetches the tests'"'"' Depends with this machine'"'"'s
    # name service.
    cp -L /etc/resolv.conf "$bed/etc/resolv.conf"
    # A root may come without package lists (mmdebstrap drops them), and
    # the tests run as a user, as a web server runs a CGI program.
    exec autopkgtest --quiet --output-dir "$work/out" --summary "$work/summary" \
        --setup-commands "apt-get update -q" --user nobody \
        "$changes" -- chroot "$bed"
' check-autopkgtest "$root" "$work" "$changes" || status=$?

# What each test printed; all of autopkgtest's log when something failed.
for test_out in "$work"/out/*-stdout; do
    [ -f "$test_out" ] || continue
    echo "--- $(basename "$test_out" -stdout):"
    cat "$test_out"
done
echo "autopkgtest summary:"
cat "$work/summary" 2>/dev/null || echo "(none written)"
# autopkgtest's exit status: 0 all passed, 2 some skipped, 4 some failed,
# 8 no tests, 12 or more the testbed or the packages could not be set up.
if [ "$status" -ne 0 ] || ! grep -q . "$work/summary" || grep -qv ' PASS' "$work/summary"; then
    echo "--- autopkgtest's log ($work/out/log):"
    cat "$work/out/log" 2>/dev/null
    echo "FAIL: autopkgtest exited with status $status; every test must run and pass" >&2
    exit 1
fi
echo "ok: the autopkgtests pass on the packages of $(basename "$changes")"
