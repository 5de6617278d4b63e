#!/usr/bin/env bash
# Time and peak memory of a sequence under memory budgets: the tool at
# --max-memory BUDGET for each budget asked, at its default, and at --jobs 1,
# whole processes under /usr/bin/time (%e seconds, %M peak resident KiB),
# each configuration once per round, rounds alternating the order; with
# --baseline the same runs of a second build alternate with this one's.
# Frames are drawn by peers_frames.py into a temporary folder (or --keep).
#
# Usage: bench/memory_budget.sh [--build DIR] [--baseline DIR] [--size WxH]
#                               [--frames N] [--budgets "MIB..."] [--rounds N]
#                               [--keep DIR]
#   --build DIR     the build folder with innerglow (default build/release)
#   --baseline DIR  a folder with another build's innerglow and innerglow.so
#   --size WxH      frame size (default 7680x4320)
#   --frames N      frames in the sequence (default 30)
#   --budgets LIST  --max-memory values to run (default "500")
#   --rounds N      rounds (default 2)
#   --keep DIR      keep the frames in DIR (and reuse them when present)
# Prints one line per run, then the medians per configuration.
# Needs: time, python3-numpy, python3-pil.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build/release
baseline=
size=7680x4320
frames=30
budgets=500
rounds=2
keep=

while (($#)); do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --size) size=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --budgets) budgets=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "memory_budget.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

[[ -x $build/innerglow ]] || { echo "memory_budget.sh: $build/innerglow is not built" >&2; exit 2; }
if [[ -n $keep ]]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
width=${size%x*}
height=${size#*x}
mkdir -p "$work/in"
if [[ ! -f $work/in/f$(printf %03d $((frames - 1))).png ]]; then
    /usr/bin/python3 "$here/peers_frames.py" "$width" "$height" 0 "$frames" "$work/in/f%03d.png"
fi

configs=()
for budget in $budgets; do configs+=("--max-memory $budget"); done
configs+=("" "--jobs 1")
tools=("$build")
[[ -n $baseline ]] && tools+=("$baseline")

results=$work/results.txt
: >"$results"
for ((round = 0; round < rounds; round++)); do
    order=("${!configs[@]}")
    ((round % 2)) && mapfile -t order < <(printf "%s\n" "${order[@]}" | tac)
    for index in "${order[@]}"; do
        for tool in "${tools[@]}"; do
            rm -rf "$work/out"
            config=${configs[$index]}
            # shellcheck disable=SC2086
            measured=$(/usr/bin/time -f "%e %M" "$tool/innerglow" --blur 20 --intensity 100 \
                $config "$work"/in/*.png -o "$work/out/" 2>&1 >/dev/null | tail -1)
            label="${config:-default}"
            echo "$tool | $label | $measured" | tee -a "$results"
        done
    done
done

echo
echo "medians (seconds, peak MiB):"
/usr/bin/python3 - "$results" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    tool, label, measured = (part.strip() for part in line.split("|"))
    seconds, kib = measured.split()
    runs.setdefault((tool, label), []).append((float(seconds), int(kib)))
for (tool, label), values in runs.items():
    print(f"{tool}  {label:<18} {statistics.median(v[0] for v in values):6.2f} s"
          f"  {statistics.median(v[1] for v in values) / 1024:6.0f} MiB")
PY
