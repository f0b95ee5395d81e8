#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The release tarball as someone without the git history meets it: checked
# against its .sha256, unpacked into an empty directory outside the clone,
# configured, built, the tests that need no web server run, and installed
# into a scratch prefix.
#
# With CLONE, the clone it was made from, the tarball must hold exactly the
# files git tracks at HEAD.  Each step prints a line; the configure, build,
# tests and install write their logs to build-dist/ beside the tarball, and
# a failure names its log and shows its end (scripts/logged.sh,
# scripts/ctest-quiet.sh).
#
# usage: check-dist.sh TARBALL VERSION [JOBS [CLONE]]
set -eu
tarball=$1
version=$2
jobs=${3:-2}
clone=${4:-}
name=velto-$version
top=$(cd "$(dirname "$0")/.." && pwd)
logs=$(cd "$(dirname "$tarball")" && pwd)/build-dist
rm -rf "$logs"

(cd "$(dirname "$tarball")" && sha256sum --quiet -c "$(basename "$tarball").sha256")
echo "ok: $(basename "$tarball") matches its .sha256"

work=$(mktemp -d "${TMPDIR:-/tmp}/velto-dist.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/lists" "$work/unpacked"

# Each member's mode and name: 0755 for directories and for what git tracks
# as executable, 0644 for every other file, whoever made the tarball.
tar -tvJf "$tarball" | awk -v top="$name/" '
    { path = substr($0, index($0, top) + length(top)); print $1, path }' | sort >"$work/lists/members"
if [ -n "$clone" ]; then
    git -C "$clone" ls-tree -r HEAD | awk -F '\t' '
        { split($1, f, " "); print (f[1] == "100755" ? "-rwxr-xr-x" : "-rw-r--r--"), $2 }' |
        sort >"$work/lists/tracked"
    grep -v '^d' "$work/lists/members" >"$work/lists/files"
    if ! cmp -s "$work/lists/tracked" "$work/lists/files"; then
        echo "FAIL: the tarball does not hold exactly the files of HEAD, with modes 0644 and 0755:" >&2
        diff "$work/lists/tracked" "$work/lists/files" >&2 || true
        exit 1
    fi
    echo "ok: the tarball holds the $(wc -l <"$work/lists/tracked") files of HEAD, modes 0644 and 0755"
fi
odd_dirs=$(grep '^d' "$work/lists/members" | grep -v '^drwxr-xr-x ' || true)
[ -z "$odd_dirs" ] || { echo "FAIL: directories not 0755:" >&2; echo "$odd_dirs" >&2; exit 1; }
tar -xJf "$tarball" -C "$work/unpacked"
[ "$(ls "$work/unpacked")" = "$name" ] ||
    { echo "FAIL: the tarball holds $(ls "$work/unpacked"), not $name/ alone" >&2; exit 1; }
src=$work/unpacked/$name
[ ! -e "$src/.git" ] || { echo "FAIL: the tarball holds .git" >&2; exit 1; }
# The release notes come with the sources and describe this release.
grep -q -x "$version" "$src/NEWS" 2>/dev/null ||
    { echo "FAIL: the tarball's NEWS has no section for $version" >&2; exit 1; }
# Nothing below may find its way back to a git repository.
GIT_CEILING_DIRECTORIES=$work
export GIT_CEILING_DIRECTORIES

# The checkers' copies are left out: they check the same code make check's
# tree runs them on, and the tarball's own test here is that it builds and
# its suite passes.
"$top/scripts/logged.sh" "Configuring the unpacked tarball" "$logs/configure.log" \
    cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=ON \
    -DVELTO_CHECKER_COPIES=OFF
"$top/scripts/logged.sh" "Building it with $jobs jobs" "$logs/build.log" \
    cmake --build "$work/build" -j "$jobs"
"$top/scripts/ctest-quiet.sh" "$logs/ctest.log" \
    ctest --test-dir "$work/build" --output-on-failure --no-tests=error -j "$jobs" \
    --label-exclude integration
"$top/scripts/logged.sh" "Installing it into a scratch prefix" "$logs/install.log" \
    cmake --install "$work/build" --prefix "$work/prefix"
lib=$(find "$work/prefix" -name "libvelto.so.$version" -type f)
[ -n "$lib" ] || { echo "FAIL: the install holds no libvelto.so.$version" >&2; exit 1; }
[ -f "$work/prefix/include/velto.h" ] || { echo "FAIL: the install holds no velto.h" >&2; exit 1; }
echo "ok: $(basename "$tarball") builds, passes its tests and installs outside git"
