#!/bin/bash
# Renders a shot with innerglow as a Slurm array job, one chunk of the
# shot's frames per task. farm/slurm/submit works out the array and submits
# the shot's check too; by hand:
#
#   sbatch --array=0-23 --cpus-per-task=8 --mem=8G farm/slurm/innerglow.sbatch \
#       1001-1240 10 shot/plate.%04d.png -o out/glow.%04d.png --blur 12
#
# Arguments: the shot's frames in any form --frames takes (1001-1240,
# 1001-1240x2, 1,5,9-12), the chunk size, then innerglow's own arguments
# (the numbered input, -o and the effect's options; never --frames, which
# each task sets to its chunk). Task N renders the N-th line of
# `innerglow --frames FRAMES --chunks CHUNK`, and each task checks that the
# array has one task per chunk, so an array too short or too long fails at
# once with the --array it needs. Each task renders its frames on the CPUs
# Slurm gave it (--jobs: the task's CPUs, or the job's on the node) within
# the memory it gave it (the tool reads the job's memory into its default
# budget), logs a line per frame, and appends
# to its log; a requeued task (SLURM_RESTART_COUNT) resumes with
# --skip-existing. A rerun of the same job with --skip-existing after the
# tool's arguments renders only what is missing.
#
#   sbatch farm/slurm/innerglow.sbatch --verify FRAMES ARGUMENTS...
#
# checks the shot instead (innerglow --verify): every output there and
# complete, or exit status 1 and a list of those that are not.
#
# INNERGLOW names the tool when it is not on the PATH.
#SBATCH --job-name=innerglow
#SBATCH --output=innerglow-%A_%a.log
#SBATCH --open-mode=append
set -euo pipefail

me=innerglow.sbatch
tool=${INNERGLOW:-innerglow}
node=${SLURMD_NODENAME:-$(hostname)}
usage() {
    echo "$me: $1" >&2
    echo "usage: sbatch --array=0-N $me FRAMES CHUNK INPUT.%04d.png -o OUTPUT.%04d.png [options]" >&2
    echo "       sbatch $me --verify FRAMES INPUT.%04d.png -o OUTPUT.%04d.png [options]" >&2
    exit 2
}

# The tool's arguments hold no --frames of their own (up to a "--", after
# which every word is a file name).
refuse_frames() {
    local word
    for word in "$@"; do
        [[ $word == -- ]] && return 0
        [[ $word == --frames || $word == --frames=* ]] &&
            usage "the frames come from the range and the chunk: leave $word out of the tool's arguments"
    done
    return 0
}

# Runs the command, logging where, its command line quoted so that it can
# be pasted back into a shell, and how it ended; exits with its status.
run_logged() {
    echo "$me: $(printf '%q ' "${command[@]}")"
    local status=0
    "${command[@]}" || status=$?
    echo "$me: $1 on $node: exit status $status"
    exit "$status"
}

if [[ ${1:-} == --verify ]]; then
    (($# >= 2)) || usage "--verify needs the shot's frames"
    frames=$2
    shift 2
    refuse_frames "$@"
    command=("$tool" --frames "$frames" --verify "$@")
    echo "$me: the check of job ${SLURM_JOB_ID:-?} on $node: frames $frames"
    run_logged "the check"
fi

(($# >= 2)) || usage "needs the shot's frames and a chunk size"
frames=$1 chunk=$2
shift 2
[[ $chunk =~ ^[1-9][0-9]*$ ]] || usage "chunk size '$chunk' is not a whole number of frames"
refuse_frames "$@"
task=${SLURM_ARRAY_TASK_ID:-}
[[ -n $task ]] || usage "runs as an array job (sbatch --array=0-N), or with --verify"
listing=$("$tool" --frames "$frames" --chunks "$chunk") || usage "frames '$frames' are not a frame list"
mapfile -t chunks <<<"$listing"
tasks=${#chunks[@]}
needed="--array=0-$((tasks - 1))"

# One task per chunk, from 0: a shorter array leaves frames out, a longer
# one has tasks with nothing to do.
min=${SLURM_ARRAY_TASK_MIN:-0} max=${SLURM_ARRAY_TASK_MAX:-$((tasks - 1))}
count=${SLURM_ARRAY_TASK_COUNT:-$tasks} step=${SLURM_ARRAY_TASK_STEP:-1}
if ((min != 0 || max != tasks - 1 || count != tasks)); then
    echo "$me: frames $frames in chunks of $chunk are $tasks tasks, but this array has tasks" \
        "$min to $max (step $step, $count in all): submit it with $needed" >&2
    exit 2
fi
((task < tasks)) || usage "task $task is past the $tasks chunks: submit it with $needed"
mine=${chunks[task]}

# The CPUs Slurm gave the task: its own (-c), else the job's on this node
# (--exclusive, -n without -c), else the tool counts what it may use.
cpus=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-}}
jobs=()
[[ -n $cpus ]] && jobs=(--jobs "$cpus")

# A requeued task (its node lost, or preempted) keeps the frames it wrote.
resume=()
if ((${SLURM_RESTART_COUNT:-0} > 0)); then
    resume=(--skip-existing)
    echo "$me: task $task requeued (restart ${SLURM_RESTART_COUNT}): frames already written are kept"
fi

command=("$tool" --frames "$mine" "${jobs[@]}" --progress lines "${resume[@]}" "$@")
echo "$me: task $task of job ${SLURM_ARRAY_JOB_ID:-?} on $node: frames $mine"
run_logged "task $task"
