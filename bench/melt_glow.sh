#!/usr/bin/env bash
# melt through our native MLT filter against melt through frei0r's own glow
# filter, whole processes on this machine; run by bench/peers.sh, or alone.
#
# One fixed command for each, the same producer and settings:
#   melt -silent -profile PROFILE FRAME.png out=99 FILTER \
#        -consumer null real_time=-1 terminate_on_pause=1 [mlt_image_format=rgba]
# where FILTER is "-filter innerglow blur=20 intensity=100" (ours), "-filter
# frei0r.glow Blur=0.4" (frei0r's glow at blur 0.4), or nothing (melt alone),
# at 1920 x 1080 (atsc_1080p_25) and 3840 x 2160 (uhd_2160p_25), on a frame
# with soft alpha drawn by peers_frames.py. Each stream runs twice: with the
# consumer asking for RGBA, as a render that keeps the alpha does, and with
# its default (yuv422), which adds MLT's own conversion after the filter to
# every run alike. ROUNDS rounds, the three commands in turn, the order
# rotated every round, each timed by /usr/bin/time (wall seconds); medians.
# Printed: frames per second, ours / glow, and our milliseconds per frame
# above melt alone.
#
# Usage: bench/melt_glow.sh [--rounds N] [--build DIR] [--frames N] [--quick]
#   --quick   one round of 10 frames, 1080p with the RGBA consumer only
# Needs: melt, frei0r-plugins, time, python3-numpy and python3-pil (the
# frame), and the MLT plug-in built (libmlt-dev).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=5
build=$root/build/release
frames=100
quick=0
python=/usr/bin/python3

while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --quick) quick=1 rounds=1 frames=10; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "melt_glow.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

module=$build/mlt-7/libmltinnerglow.so
data=$build/mlt-7-data/innerglow
glow_plugin=
for d in /usr/lib/frei0r-1 /usr/local/lib/frei0r-1 /usr/lib64/frei0r-1; do
    [[ -f $d/glow.so ]] && glow_plugin=$d/glow.so && break
done
if [[ ! -f $module ]]; then
    echo "  skipped: the MLT plug-in $module is not built (libmlt-dev)"
    exit 0
elif [[ -z $glow_plugin ]] || ! command -v melt >/dev/null; then
    echo "  skipped: melt or frei0r's glow (frei0r-plugins) is missing"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/melt.log

# MLT_REPOSITORY and MLT_DATA each replace MLT's own folder: links to the
# system's modules and data (but an installed copy of ours), plus ours.
mkdir -p "$work/repository" "$work/data"
link_all_but() { # FOLDER INTO NAME: a link in INTO to each entry of FOLDER but NAME
    local entry
    for entry in "$1"/*; do
        [[ ${entry##*/} == "$3" ]] || ln -s "$entry" "$2/"
    done
}
link_all_but "$(pkg-config --variable=moduledir mlt-framework-7)" "$work/repository" "${module##*/}"
link_all_but "$(pkg-config --variable=mltdatadir mlt-framework-7)" "$work/data" "${data##*/}"
ln -s "$module" "$work/repository/"
ln -s "$data" "$work/data/"
export MLT_REPOSITORY=$work/repository MLT_DATA=$work/data

$python "$here/peers_frames.py" 1920 1080 17 1 "$work/frame1080_%d.png"
$python "$here/peers_frames.py" 3840 2160 0 1 "$work/frame4k_%d.png"

ours=(-filter innerglow blur=20 intensity=100)
glow=(-filter frei0r.glow Blur=0.4)

melt_run() { # PROFILE FRAME CONSUMER_FORMAT FILTER...: wall seconds into last_s
    local profile=$1 frame=$2 format=$3
    shift 3
    local consumer=(-consumer null real_time=-1 terminate_on_pause=1)
    [[ -n $format ]] && consumer+=("mlt_image_format=$format")
    if ! /usr/bin/time -f %e -o "$work/time" melt -silent -profile "$profile" "$frame" \
        out=$((frames - 1)) "$@" "${consumer[@]}" >"$log" 2>&1; then
        echo "melt_glow.sh: melt failed ($*)" >&2
        tail -n 5 "$log" >&2
        exit 1
    fi
    if grep -q 'innerglow.*pass through' "$log"; then
        echo "melt_glow.sh: our filter passed the frames through:" >&2
        grep innerglow "$log" >&2
        exit 1
    fi
    last_s=$(tail -n 1 "$work/time")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '| stream | consumer | ours fps | glow fps | melt alone fps | ours / glow | ours ms/frame above melt alone |\n'
printf '|---|---|---|---|---|---|---|\n'
streams=(atsc_1080p_25:frame1080_17.png:1920x1080 uhd_2160p_25:frame4k_0.png:3840x2160)
formats=(rgba "")
if ((quick)); then
    streams=("${streams[0]}")
    formats=(rgba)
fi
for stream in "${streams[@]}"; do
    IFS=: read -r profile frame size <<<"$stream"
    for format in "${formats[@]}"; do
        melt_run "$profile" "$work/$frame" "$format" "${ours[@]}" # warm-up, and a check that it loads
        ours_runs=() glow_runs=() bare_runs=()
        for ((i = 0; i < rounds; i++)); do
            for k in 0 1 2; do
                case $(((i + k) % 3)) in
                0) melt_run "$profile" "$work/$frame" "$format" "${ours[@]}" && ours_runs+=("$last_s") ;;
                1) melt_run "$profile" "$work/$frame" "$format" "${glow[@]}" && glow_runs+=("$last_s") ;;
                2) melt_run "$profile" "$work/$frame" "$format" && bare_runs+=("$last_s") ;;
                esac
            done
        done
        ours_s=$(printf '%s\n' "${ours_runs[@]}" | median)
        glow_s=$(printf '%s\n' "${glow_runs[@]}" | median)
        bare_s=$(printf '%s\n' "${bare_runs[@]}" | median)
        awk -v size="$size" -v format="${format:-yuv422 (default)}" -v n="$frames" \
            -v o="$ours_s" -v g="$glow_s" -v b="$bare_s" 'BEGIN {
                printf "| %s | %s | %.1f | %.1f | %.1f | %.2f | %.1f |\n", size, format,
                    n / o, n / g, n / b, g / o, 1000 * (o - b) / n }'
    done
done
