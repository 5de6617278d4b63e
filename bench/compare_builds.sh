#!/usr/bin/env bash
# The tool and the frei0r filter of two builds on the same jobs, whole
# processes, alternating: the check that a change kept the speed. Run by
# hand, not in CI.
#
# Jobs (bench/peers.sh's): one 3840 x 2160 PNG, one 1920 x 1080 PNG and 60
# frames of 1920 x 1080, each at the tool's defaults and at "--blur 20
# --intensity 100"; then ffmpeg through each build's frei0r filter on a
# 1920 x 1080 RGBA test stream of 120 frames (when both builds have one).
# Each round runs hyperfine once per build (RUNS runs each, after a warm-up
# run), the order swapped every round; the median over all rounds of each
# build and their ratio new / old are printed.
#
# Usage: bench/compare_builds.sh OLD_BUILD NEW_BUILD [--rounds N] [--runs N]
# Needs: hyperfine, python3-numpy, python3-pil (for the frames), ffmpeg, jq.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
rounds=4
runs=3
while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "compare_builds.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/seq" "$work/out/seq"
python=/usr/bin/python3
$python "$here/peers_frames.py" 3840 2160 0 1 "$work/in/frame4k_%d.png"
$python "$here/peers_frames.py" 1920 1080 17 1 "$work/in/frame1080_%d.png"
$python "$here/peers_frames.py" 1920 1080 0 60 "$work/in/seq/f%03d.png"

declare -A input=([4k]=$work/in/frame4k_0.png [1080p]=$work/in/frame1080_17.png)
jobs=()
for setting in defaults blur20; do
    options=""
    [[ $setting == blur20 ]] && options="--blur 20 --intensity 100"
    for job in 4k 1080p; do
        jobs+=("$job $setting|BUILD/innerglow $options ${input[$job]} -o $work/out/$job.png")
    done
    jobs+=("seq60 $setting|BUILD/innerglow $options $(echo "$work"/in/seq/*.png) -o $work/out/seq")
done
if [[ -f $old/frei0r-1/innerglow.so && -f $new/frei0r-1/innerglow.so ]]; then
    jobs+=("ffmpeg frei0r 1080p|env FREI0R_PATH=BUILD/frei0r-1 ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=30,format=rgba -frames:v 120 -vf frei0r=innerglow:0xFFFFA0|0.4 -f null -")
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-22s %10s %10s %8s\n' job "old ms" "new ms" new/old
for entry in "${jobs[@]}"; do
    name=${entry%%|*}
    command=${entry#*|}
    : >"$work/old.times"
    : >"$work/new.times"
    for ((round = 0; round < rounds; round++)); do
        order=(old new)
        ((round % 2)) && order=(new old)
        for which in "${order[@]}"; do
            build=$old
            [[ $which == new ]] && build=$new
            hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/run.json" \
                "${command//BUILD/$build}" >/dev/null 2>>"$work/hyperfine.log"
            jq -r '.results[0].times[]' "$work/run.json" >>"$work/$which.times"
        done
    done
    old_ms=$(median <"$work/old.times" | awk '{ printf "%.1f", $1 * 1000 }')
    new_ms=$(median <"$work/new.times" | awk '{ printf "%.1f", $1 * 1000 }')
    printf '%-22s %10s %10s %8s\n' "$name" "$old_ms" "$new_ms" \
        "$(awk -v a="$old_ms" -v b="$new_ms" 'BEGIN { printf "%.3f", b / a }')"
done
