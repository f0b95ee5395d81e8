#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# scripts/ensure-packages.sh against stand-ins for dpkg-query, apt-get and
# id on PATH: one line per install naming the packages and what needs them,
# apt-get's chatter in the log and nowhere else, all of it shown when the
# install fails, nothing done for packages already there.
#
# usage: check-ensure-packages.sh SCRIPT WORK_DIR
# shellcheck disable=SC2015 # "a && b || fail": fail unless both hold, as meant
set -u
script=$1
work=$2
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}
rm -rf "$work"
mkdir -p "$work/bin"

# dpkg-query -W -f=... PACKAGE: installed when named in $FAKE_INSTALLED.
cat >"$work/bin/dpkg-query" <<'STAND_IN'
#!/bin/sh
for package; do :; done
case " $FAKE_INSTALLED " in
*" $package "*) printf 'install ok installed' ;;
*) exit 1 ;;
esac
STAND_IN
# apt-get: records its arguments, talks a lot, exits with $FAKE_APT_STATUS
# on install.
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/sh
echo "$*" >>"$FAKE_APT_CALLS"
i=0
while [ $i -lt 40 ]; do
    echo "apt chatter $i: Unpacking, Setting up, Processing triggers"
    i=$((i + 1))
done
echo "dpkg chatter on stderr" >&2
case " $* " in
*" install "*) exit "${FAKE_APT_STATUS:-0}" ;;
esac
STAND_IN
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/bin/id"

# run NAME [ARG]...: the script with the stand-ins, its output in
# $work/NAME.out and .err, the log in $work/NAME.log; sets $rc.
run() {
    name=$1
    shift
    FAKE_APT_CALLS=$work/$name.calls VELTO_PACKAGE_LOG=$work/$name.log PATH=$work/bin:$PATH \
        sh "$script" "$@" >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
    touch "$work/$name.calls"
}
lines() { wc -l <"$1" | tr -d ' '; }

export FAKE_INSTALLED="cmake pkg-config"
unset VELTO_NO_APT FAKE_APT_STATUS

run present --for "make check" cmake pkg-config
[ "$rc" -eq 0 ] || fail "present: exit $rc"
[ ! -s "$work/present.out" ] && [ ! -s "$work/present.err" ] ||
    fail "present: printed something with every package installed"
[ ! -s "$work/present.calls" ] || fail "present: ran apt-get: $(cat "$work/present.calls")"

run install --for "make check-cross ARCH=mips" cmake lighttpd mandoc
[ "$rc" -eq 0 ] || fail "install: exit $rc: $(cat "$work/install.err")"
want="Installing for make check-cross ARCH=mips: lighttpd mandoc (apt-get output in $work/install.log)"
done_line='^Installed for make check-cross ARCH=mips: lighttpd mandoc ([0-9][0-9]* s)$'
[ "$(lines "$work/install.out")" -eq 2 ] && [ "$(head -n 1 "$work/install.out")" = "$want" ] &&
    tail -n 1 "$work/install.out" | grep -q "$done_line" || fail "install printed:
$(cat "$work/install.out")
instead of the two lines:
$want
Installed for make check-cross ARCH=mips: lighttpd mandoc (N s)"
[ ! -s "$work/install.err" ] || fail "install: printed on stderr: $(cat "$work/install.err")"
grep -q 'install .*--no-install-recommends lighttpd mandoc$' "$work/install.calls" ||
    fail "install: apt-get was not asked for exactly the missing packages: $(cat "$work/install.calls")"
[ "$(grep -c 'apt chatter' "$work/install.log")" -eq 80 ] &&
    grep -q 'dpkg chatter on stderr' "$work/install.log" ||
    fail "install: the log does not hold apt-get's output"

run plain lighttpd
[ "$rc" -eq 0 ] && [ "$(lines "$work/plain.out")" -eq 2 ] &&
    grep -q '^Installing for the make targets: lighttpd ' "$work/plain.out" &&
    grep -q '^Installed for the make targets: lighttpd ' "$work/plain.out" ||
    fail "without --for: exit $rc, printed: $(cat "$work/plain.out" "$work/plain.err")"

FAKE_APT_STATUS=100 run broken --for "make demo" lighttpd
[ "$rc" -ne 0 ] || fail "broken: a failed apt-get install exits 0"
[ "$(grep -c 'apt chatter' "$work/broken.err")" -eq 80 ] ||
    fail "broken: apt-get's output is not shown on failure"
! grep -q '^Installed' "$work/broken.out" || fail "broken: a failed install says it installed"
grep -q '^error: installing lighttpd for make demo failed' "$work/broken.err" ||
    fail "broken: no error line names the package and the target: $(tail -n 2 "$work/broken.err")"

VELTO_NO_APT=1 run no_apt --for "make check" lighttpd
[ "$rc" -eq 0 ] && [ ! -s "$work/no_apt.calls" ] && [ ! -s "$work/no_apt.out" ] &&
    [ "$(lines "$work/no_apt.err")" -eq 1 ] && grep -q 'make check needs: lighttpd' "$work/no_apt.err" ||
    fail "VELTO_NO_APT=1: exit $rc, apt-get calls: $(cat "$work/no_apt.calls"), said: $(cat "$work/no_apt.err")"

[ "$status" -eq 0 ] && echo "ok: one line per install, apt-get's output in the log or, on failure, shown"
exit "$status"
