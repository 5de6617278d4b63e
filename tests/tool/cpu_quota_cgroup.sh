#!/bin/bash
# The tool inside a cgroup with a CPU quota of 1.5 CPUs counts 2 CPUs:
#
#   cpu_quota_cgroup.sh TOOL
#
# Makes a cgroup of its own under /sys/fs/cgroup (the unified hierarchy
# when its root offers the cpu controller, else cgroup v1's cpu hierarchy),
# runs the tool's --help in it, and removes the cgroup on every way out.
# Exits 77 (skipped), saying why, when not root or when no CPU hierarchy
# is writable.
set -euo pipefail
tool=$1

skip() {
    echo "SKIPPED: $1" >&2
    exit 77
}
((EUID == 0)) || skip "making a cgroup needs root, and this is not root"

group=
finish() {
    local status=$?
    [[ -n $group && -d $group ]] && rmdir "$group"
    exit "$status"
}
trap finish EXIT

# The unified hierarchy where its root already gives its children the cpu
# controller (enabling it would change the whole system); else v1's cpu
# hierarchy.
unified=$(awk '$9 == "cgroup2" {print $5; exit}' /proc/self/mountinfo)
v1=$(awk '$9 == "cgroup" && $NF ~ /(^|,)cpu(,|$)/ {print $5; exit}' /proc/self/mountinfo)
if [[ -n $unified ]] && grep -qw cpu "$unified/cgroup.subtree_control" 2>/dev/null; then
    group=$(mktemp -u "$unified/innerglow_test_XXXXXX")
    mkdir "$group" 2>/dev/null || skip "cannot make a cgroup under $unified"
    echo "150000 100000" >"$group/cpu.max"
elif [[ -n $v1 ]]; then
    group=$(mktemp -u "$v1/innerglow_test_XXXXXX")
    mkdir "$group" 2>/dev/null || skip "cannot make a cgroup under $v1"
    echo 100000 >"$group/cpu.cfs_period_us"
    echo 150000 >"$group/cpu.cfs_quota_us"
else
    skip "no cgroup hierarchy offers the cpu controller (cgroup2 without cpu in its root's cgroup.subtree_control, and no cgroup v1 cpu mount)"
fi
echo "cgroup $group, quota 1.5 CPUs"

# A subshell moves itself into the cgroup and becomes the tool; the
# cgroup is empty again once it ends.
help=$(sh -c 'echo $$ >"$1/cgroup.procs" && exec "$2" --help' sh "$group" "$tool")
line=$(grep -A1 -- '--jobs N' <<<"$help")
echo "$line"
[[ $line == *"this process may use: 2]"* ]] || {
    echo "the tool in a cgroup with 1.5 CPUs of quota does not count 2 CPUs" >&2
    exit 1
}
