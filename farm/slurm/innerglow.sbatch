#!/bin/bash
# Renders a shot with innerglow as a Slurm array job, one chunk of the frame
# range per task:
#
#   sbatch --array=0-23 --cpus-per-task=8 --mem=8G farm/slurm/innerglow.sbatch \
#       1001-1240 10 shot/plate.%04d.png -o out/glow.%04d.png --blur 12
#
# Arguments: the shot's range FIRST-LAST, the chunk size, then innerglow's
# own arguments (the numbered input, -o and the effect's options). Task N
# renders frames FIRST + N * CHUNK to FIRST + (N + 1) * CHUNK - 1, the last
# task up to LAST; so the array is 0 to ceil((LAST - FIRST + 1) / CHUNK) - 1.
# Each task renders its frames on the cores Slurm gave it (--jobs
# $SLURM_CPUS_PER_TASK) within the memory it gave it (the tool reads the
# job's memory into its default budget), and logs a line per finished frame.
# A rerun of the same job with --skip-existing after the tool's arguments
# renders only what is missing.
#
# INNERGLOW names the tool when it is not on the PATH.
#SBATCH --job-name=innerglow
#SBATCH --output=innerglow-%A_%a.log
set -euo pipefail

me=innerglow.sbatch
usage() {
    echo "$me: $1" >&2
    echo "usage: sbatch --array=0-N $me FIRST-LAST CHUNK INPUT.%04d.png -o OUTPUT.%04d.png [options]" >&2
    exit 2
}

(($# >= 2)) || usage "needs the shot's range and a chunk size"
range=$1 chunk=$2
shift 2
[[ $range =~ ^([0-9]+)-([0-9]+)$ ]] || usage "range '$range' is not FIRST-LAST"
first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[2]}))
[[ $chunk =~ ^[1-9][0-9]*$ ]] || usage "chunk size '$chunk' is not a whole number of frames"
task=${SLURM_ARRAY_TASK_ID:-}
[[ -n $task ]] || usage "runs as an array job (sbatch --array=0-N)"

start=$((first + task * chunk))
end=$((start + chunk - 1))
((end <= last)) || end=$last
tasks=$(((last - first + chunk) / chunk))
((start <= last)) || usage "task $task is past the range $range in chunks of $chunk (tasks 0 to $((tasks - 1)))"

cpus=${SLURM_CPUS_PER_TASK:-1}

command=("${INNERGLOW:-innerglow}" --frames "$start-$end" --jobs "$cpus" --progress lines "$@")
echo "$me: task $task of job ${SLURM_ARRAY_JOB_ID:-?} on ${SLURMD_NODENAME:-$(hostname)}: frames $start-$end"
echo "$me: ${command[*]}"
status=0
"${command[@]}" || status=$?
echo "$me: task $task on ${SLURMD_NODENAME:-$(hostname)}: exit status $status"
exit "$status"
