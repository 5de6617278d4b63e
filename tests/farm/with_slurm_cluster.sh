#!/bin/bash
# Starts a Slurm cluster of two nodes on this machine, on loopback only and
# without systemd, runs a command against it and stops it again:
#
#   with_slurm_cluster.sh COMMAND [ARGUMENTS...]
#
# The command gets SLURM_CONF (sbatch, squeue and scancel find the cluster
# through it), FARM_CLUSTER_DIR (the cluster's folder, with its logs) and
# FARM_NODES ("n1 n2"). The daemons are the ones started here, each with
# its PID file in the cluster's folder: a trap stops them by those files on
# every way out, a failed or interrupted command included, and nothing else.
# Exits with the command's status; 77 (skipped) when Slurm or munge is not
# installed or this is not root, which slurmd needs.
set -euo pipefail

skip() {
    echo "SKIPPED: $1" >&2
    exit 77
}
export PATH=$PATH:/usr/sbin:/sbin
declare -A package_of=([munged]=munge [mungekey]=munge [slurmctld]=slurm-wlm [slurmd]=slurm-wlm
    [sbatch]=slurm-wlm [squeue]=slurm-wlm [scancel]=slurm-wlm [sinfo]=slurm-wlm [scontrol]=slurm-wlm
    [parallel]=parallel [ss]=iproute2)
for program in "${!package_of[@]}"; do
    command -v "$program" >/dev/null ||
        skip "$program is missing: needs Debian package ${package_of[$program]}"
done
((EUID == 0)) || skip "slurmd runs as root, and this is not root"
(($(nproc) >= 4)) || skip "the two nodes of 2 CPUs each need 4 cores, and this machine has $(nproc)"

# munged wants its socket's folder not world-writable and open to all.
dir=$(mktemp -d "${TMPDIR:-/tmp}/innerglow_slurm_XXXXXX")
chmod 755 "$dir"
pid_files=()

# Whether the process runs (an ended one may linger as a zombie until its
# parent reaps it).
running() {
    [[ -e /proc/$1 && $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]
}

# Stops each daemon by its PID file, SIGTERM and then SIGKILL; false when
# one still runs after that.
stop_daemons() {
    local file pid stopped=0
    for file in "${pid_files[@]}"; do
        [[ -s $file ]] || continue
        pid=$(<"$file")
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            running "$pid" || break
            sleep 0.1
        done
        if running "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
            sleep 0.2
        fi
        if running "$pid"; then
            echo "$file: process $pid still runs" >&2
            stopped=1
        fi
    done
    return "$stopped"
}

# Starts a daemon and waits until it has written its PID file, so that the
# trap can stop it from then on.
start_daemon() {
    local pid_file=$1
    shift
    pid_files+=("$pid_file")
    "$@"
    for _ in $(seq 50); do
        [[ -s $pid_file ]] && return 0
        sleep 0.1
    done
    echo "$1 wrote no PID file to $pid_file" >&2
    return 1
}

# Cancels the jobs the command left, while the daemons still run to end
# their processes, and waits for them to go.
cancel_jobs() {
    [[ -n ${SLURM_CONF:-} ]] || return 0
    scancel --quiet --partition=farm 2>/dev/null || true
    for _ in $(seq 100); do
        [[ -z $(squeue -h -o %i 2>/dev/null) ]] && return 0
        sleep 0.1
    done
    echo "jobs still listed after they were cancelled:" >&2
    squeue >&2 || true
}

finish() {
    local status=$?
    cancel_jobs
    stop_daemons || status=1
    if ((status == 0)) && [[ -z ${FARM_KEEP:-} ]]; then
        rm -rf "$dir"
    else
        echo "the cluster's folder, with its daemons' logs, is kept: $dir" >&2
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Ports nothing listens on now, distinct, for the controller and each node.
free_ports() {
    local -a ports=()
    local port
    while ((${#ports[@]} < $1)); do
        port=$((20000 + RANDOM % 40000))
        [[ " ${ports[*]} " == *" $port "* ]] && continue
        [[ -z $(ss -Htan "sport = :$port") ]] && ports+=("$port")
    done
    echo "${ports[@]}"
}
read -r controller_port port_n1 port_n2 < <(free_ports 3)

# Each node has part of this machine's cores and memory: more than it has
# makes the node INVAL.
cpus=2
memory_mb=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) / 1024 / 4))
((memory_mb > 4000)) && memory_mb=4000

mungekey --create --keyfile="$dir/munge.key"
chmod 0400 "$dir/munge.key"
start_daemon "$dir/munged.pid" munged --socket="$dir/munge.socket" --key-file="$dir/munge.key" \
    --pid-file="$dir/munged.pid" --seed-file="$dir/munge.seed" --log-file="$dir/munged.log"

mkdir -p "$dir/state" "$dir/spool"
cat >"$dir/slurm.conf" <<EOF
ClusterName=innerglowfarm
SlurmctldHost=localhost
SlurmctldPort=$controller_port
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SchedulerParameters=batch_sched_delay=0
MinJobAge=5
ReturnToService=2
SlurmdParameters=config_overrides
MailProg=/bin/true
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd-%n.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd-%n.log
NodeName=n1 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$port_n1 CPUs=$cpus RealMemory=$memory_mb
NodeName=n2 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$port_n2 CPUs=$cpus RealMemory=$memory_mb
PartitionName=farm Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf FARM_CLUSTER_DIR=$dir FARM_NODES="n1 n2"

start_daemon "$dir/slurmctld.pid" slurmctld -f "$SLURM_CONF" -i
for node in n1 n2; do
    start_daemon "$dir/slurmd-$node.pid" slurmd -f "$SLURM_CONF" -N "$node"
done

idle=
for _ in $(seq 100); do
    if [[ $(sinfo -h -o '%T %D' 2>/dev/null) == "idle 2" ]]; then
        idle=yes
        break
    fi
    sleep 0.1
done
if [[ -z $idle ]]; then
    echo "the cluster did not come up: sinfo says" >&2
    sinfo >&2 || true
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
