#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The release tarball NAME.tar.xz of HEAD, and its NAME.tar.xz.sha256, in the
# current directory (the top of the clone).
#
# The members get normalised modes whatever the clone's or the user's git
# configuration says (tar.umask): 0644 for files, 0755 for executables and
# directories; owner, group and times are git archive's own (root, the
# commit's time).  xz on one thread writes the same bytes every time.  Both
# files are written under names of their own and then moved into place, so
# two runs in one tree do not collide.
#
# usage: make-dist.sh NAME
set -eu
name=$1

tar_tmp=$(mktemp "$name.tar.XXXXXX")
xz_tmp=$(mktemp "$name.tar.xz.XXXXXX")
sum_tmp=$(mktemp "$name.tar.xz.sha256.XXXXXX")
trap 'rm -f "$tar_tmp" "$xz_tmp" "$sum_tmp"' EXIT
trap 'exit 1' HUP INT TERM
# Two steps rather than a pipe, so that a failure of git archive stops here.
git -c tar.umask=0022 archive --format=tar --prefix="$name/" --output="$tar_tmp" HEAD
xz -9 -T1 -c "$tar_tmp" >"$xz_tmp"
chmod 0644 "$xz_tmp" "$sum_tmp"
printf '%s  %s\n' "$(sha256sum <"$xz_tmp" | cut -d ' ' -f 1)" "$name.tar.xz" >"$sum_tmp"
mv -f "$xz_tmp" "$name.tar.xz"
mv -f "$sum_tmp" "$name.tar.xz.sha256"
cat "$name.tar.xz.sha256"
