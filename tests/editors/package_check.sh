#!/usr/bin/env bash
# The Debian packages installed with dpkg -i: Kdenlive and Shotcut, started
# headless with nothing set (no FREI0R_PATH, no MLT folders, no files of
# ours in the home), find the effect from the installed files, and both
# packages are purged again, leaving none of their files.
#
# usage: package_check.sh CPACK CPACK_CONFIG FIXTURES
# Needs root. Skipped (77) without root, dpkg or the editors, and when a
# package of ours is installed already: a user's installation is not
# touched.
set -uo pipefail
here=$(dirname "$0")
source "$here/headless_session.sh"
skip_without dpkg flock timeout kdenlive shotcut xvfb-run xauth dbus-run-session
if ((EUID != 0)); then
    echo "SKIPPED: dpkg -i needs root"
    exit 77
fi
installed_already() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q ' installed$'
}
cpack=$1 config=$2 fixtures=$3
# One package test at a time on the machine, from any build folder: two
# would install and purge the same packages under each other.
exec {lock}>/run/lock/innerglow-package-test.lock
if ! flock -w 240 "$lock"; then
    echo "FAILED: another package test held /run/lock/innerglow-package-test.lock for 240 s"
    exit 1
fi
if installed_already innerglow || installed_already innerglow-mlt; then
    echo "SKIPPED: innerglow is installed on this machine; not replacing it"
    exit 77
fi
packages=$(mktemp -d "${TMPDIR:-/tmp}/innerglow_package_XXXXXX")
# From here on the packages may be on the system: purged on every way out,
# a failed check or a signal included. Every step runs under a timeout, so
# all of it ends well before CTest's own and the purge always runs.
remove_packages() {
    timeout 60 dpkg --purge innerglow-mlt innerglow >/dev/null 2>&1
    rm -rf "$packages"
}
trap remove_packages EXIT
trap 'exit 1' INT TERM HUP
timeout 120 "$cpack" --config "$config" -B "$packages" >"$packages/cpack.log" 2>&1 || {
    cat "$packages/cpack.log"
    exit 1
}
status=0
# dpkg waits for no lock: while apt or dpkg runs elsewhere, try again.
for attempt in {1..6}; do
    timeout 60 dpkg -i "$packages"/innerglow_*.deb "$packages"/innerglow-mlt_*.deb \
        >"$packages/dpkg.log" 2>&1 && break
    if ! grep -q "lock" "$packages/dpkg.log" || ((attempt == 6)); then
        cat "$packages/dpkg.log"
        exit 1
    fi
    sleep 5
done
bash "$here/kdenlive_check.sh" "" "$fixtures/kdenlive_native.kdenlive" innerglow || status=1
bash "$here/kdenlive_check.sh" "" "$fixtures/kdenlive_frei0r.kdenlive" frei0r.innerglow ||
    status=1
bash "$here/shotcut_check.sh" "" || status=1

installed=$(dpkg -L innerglow innerglow-mlt | while read -r f; do [[ -f $f ]] && echo "$f"; done)
timeout 60 dpkg --purge innerglow-mlt innerglow >/dev/null || status=1
while read -r file; do
    if [[ -e $file ]]; then
        echo "FAILED: $file is left after dpkg --purge"
        status=1
    fi
done <<<"$installed"
exit $status
