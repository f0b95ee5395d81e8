#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# Carries out the README's web-server recipes, as written, each in a
# throwaway Debian root of its own (of the packages' release), and checks
# that the request each recipe ends with gets the body the README shows for
# its CGI program.
#
# usage: check-servers.sh README ROOT DEB_BUILD WORK [SERVER]...
#
#   README     the README whose recipes and program are run
#   ROOT       a root made by scripts/make-debian-root.sh (left untouched)
#   DEB_BUILD  the folder where make deb put libvelto0 and libvelto-dev
#   WORK       scratch folder (emptied); logs stay there
#   SERVER     lighttpd, nginx or busybox (all three when none is given)
#
# For each server, in an overlay over ROOT (ROOT itself never changes):
#
#  1. online: apt-get update, and the packages the recipe's `apt-get
#     install` line names downloaded into the overlay's apt cache (apt-get
#     install --download-only), so that step 3 needs no network;
#  2. the README's own steps: its `apt-get install` line for the two .deb
#     files (from DEB_BUILD, seen at ./build-deb), its hello.c and its `cc`
#     line, in /velto;
#  3. the recipe, line for line from the README, as one script, in a
#     network namespace of its own (only lo, brought up first: port 80
#     clashes with nothing on the machine) and a PID namespace of its own
#     (every server the recipe starts ends with it); its last line is the
#     curl request that proves it, sent once, right after the line before;
#  4. what curl printed compared with the body the README shows below "It
#     writes the header block".
#
# The recipes start and reload their servers with Debian's `service`, which
# runs systemctl under systemd and the package's init script elsewhere: in
# the chroot there is no systemd, so the init script is what runs, unmapped.
# Installing a server starts it, as on a Debian machine: the package's
# postinst asks invoke-rc.d, which without an init system refuses unless
# policy-rc.d allows it, so the overlay gets a policy-rc.d that allows every
# action (exit 0).  Two more settings, because no terminal answers there:
# apt-get takes yes for an answer (APT::Get::Assume-Yes) and debconf asks
# nothing (DEBIAN_FRONTEND).  dpkg skips its fsync calls in the throwaway
# layer (force-unsafe-io).  The request is not repeated: a user's script
# does not wait, so a server that does not yet serve the new configuration
# when the line before returns (nginx after `service nginx reload`, whose
# old workers still answer) fails the check.  Where a server must be waited
# for, the recipe itself says how.
#
# Needs root (mount, chroot, unshare) and the network for step 1.
set -eu

[ $# -ge 4 ] || { echo "usage: $0 README ROOT DEB_BUILD WORK [SERVER]..." >&2; exit 2; }
readme=$(realpath "$1")
root=$(realpath "$2")
debs=$(realpath "$3")
work=$4
shift 4
servers=${*:-lighttpd nginx busybox}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
extract=$here/extract.sh
run_in_root=$top/scripts/debian-root-run.sh

[ "$(id -u)" -eq 0 ] || { echo "check-servers: needs root (mount, chroot, unshare)" >&2; exit 1; }
[ -f "$root/.velto-root" ] || { echo "check-servers: $root is no root made by make-debian-root.sh" >&2; exit 1; }
# shellcheck disable=SC2012
[ -n "$(ls "$debs"/libvelto0_*.deb 2>/dev/null)" ] ||
    { echo "check-servers: no libvelto0_*.deb in $debs; run make deb" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

# What every recipe shares, from the README: the program, the line that
# builds it, the line that installs the packages and the body it answers.
sh "$extract" "$readme" '`hello.c`:' "$work/hello.c"
sh "$extract" "$readme" "web server would, with the three CGI variables on the command line:" \
    "$work/build.sh"
sh "$extract" "$readme" "### Debian packages" "$work/packages.sh"
sh "$extract" "$readme" "It writes the header block (each line ended by CR LF) and the body:" \
    "$work/output.txt"
build_line=$(grep '^cc .*hello\.c' "$work/build.sh") ||
    { echo "FAIL: no cc line that builds hello.c in the README" >&2; exit 1; }
install_line=$(grep '^apt-get install .*libvelto0_' "$work/packages.sh" | sed 's/ *#.*//') ||
    { echo "FAIL: no apt-get install line for the packages in the README" >&2; exit 1; }
sed '1,/^$/d' "$work/output.txt" >"$work/expected.txt"
[ -s "$work/expected.txt" ] || { echo "FAIL: the README shows no body after the header block" >&2; exit 1; }

# The step-3 script, run by sh -e inside the root: the README's recipe as
# it stands, its last line (the curl request) writing what it gets to
# answer.txt.
make_steps() {
    recipe=$1 share=$2
    tail -n 1 "$recipe" | grep -q '^curl ' ||
        { echo "FAIL: the recipe does not end with its curl request" >&2; return 1; }
    {
        printf 'set -ex\nexport DEBIAN_FRONTEND=noninteractive\ncd /velto\n'
        sed '$d' "$recipe"
        printf 'exec >/velto/answer.txt\n'
        tail -n 1 "$recipe"
    } >"$share/steps.sh"
}

status=0
for server in $servers; do
    case $server in
    lighttpd) heading="### lighttpd" ;;
    nginx) heading="### nginx and fcgiwrap" ;;
    busybox) heading="### BusyBox httpd" ;;
    *) echo "check-servers: unknown server $server (lighttpd, nginx, busybox)" >&2; exit 2 ;;
    esac
    dir=$work/$server
    mkdir -p "$dir/upper" "$dir/work" "$dir/bed" "$dir/share"
    if ! sh "$extract" "$readme" "$heading" "$dir/recipe.sh"; then
        echo "FAIL: $server: no recipe under '$heading' in the README" >&2
        status=1
        continue
    fi
    packages=$(sed -n 's/^apt-get install \([^#]*\).*/\1/p' "$dir/recipe.sh")
    [ -n "$packages" ] || { echo "FAIL: $server: the recipe installs nothing" >&2; status=1; continue; }
    make_steps "$dir/recipe.sh" "$dir/share" || { status=1; continue; }
    cp "$work/hello.c" "$dir/share/hello.c"
    cp "$work/expected.txt" "$dir/share/expected.txt"
    printf 'set -ex\nexport DEBIAN_FRONTEND=noninteractive\ncd /velto\n%s\n%s\n' "$install_line" "$build_line" >"$dir/share/build.sh"
    start=$(date +%s)
    result=0
    # shellcheck disable=SC2016
    unshare --mount --propagation private sh -eu -c '
        root=$1 dir=$2 debs=$3 run=$4 packages=$5
        mount -t overlay overlay -o "lowerdir=$root,upperdir=$dir/upper,workdir=$dir/work" "$dir/bed"
        mkdir -p "$dir/bed/etc/apt/apt.conf.d"
        echo "APT::Get::Assume-Yes \"true\";" >"$dir/bed/etc/apt/apt.conf.d/90velto-yes"
        echo force-unsafe-io >"$dir/bed/etc/dpkg/dpkg.cfg.d/90velto-unsafe-io"
        printf "#!/bin/sh\nexit 0\n" >"$dir/bed/usr/sbin/policy-rc.d"
        chmod 755 "$dir/bed/usr/sbin/policy-rc.d"
        binds="--bind $dir/share:/velto --bind $debs:/velto/build-deb"
        # 1: online.
        # shellcheck disable=SC2086
        "$run" $binds "$dir/bed" sh -ec "apt-get update -q; apt-get install -q --download-only $packages" \
            >"$dir/download.log" 2>&1 || { cat "$dir/download.log"; echo "FAIL: cannot download $packages" >&2; exit 1; }
        # 2 and 3: offline, in namespaces that end with every process started.
        # shellcheck disable=SC2086
        unshare --net --pid --fork --kill-child sh -euc "
            ip link set lo up
            \"\$0\" $binds \"\$1\" sh /velto/build.sh
            \"\$0\" $binds \"\$1\" sh /velto/steps.sh
        " "$run" "$dir/bed"
    ' check-servers "$root" "$dir" "$debs" "$run_in_root" "$packages" >"$dir/log" 2>&1 || result=$?
    if [ "$result" -eq 0 ] && cmp -s "$work/expected.txt" "$dir/share/answer.txt"; then
        echo "ok: $server: the README's recipe serves hello.cgi ($(($(date +%s) - start)) s)"
    else
        echo "--- $server: what the recipe and its request printed ($dir/log):"
        cat "$dir/log"
        echo "--- the body the README shows:"
        cat "$work/expected.txt"
        echo "--- what the request got:"
        cat "$dir/share/answer.txt" 2>/dev/null || echo "(nothing)"
        echo "FAIL: $server: the README's recipe does not serve hello.cgi (status $result)" >&2
        status=1
    fi
    # The layer holds what apt installed (kept with VELTO_KEEP_LAYERS=1, to
    # look into); the logs stay.
    [ "${VELTO_KEEP_LAYERS:-}" = 1 ] || rm -rf "${dir:?}/upper" "$dir/work" "$dir/bed"
done
exit "$status"
