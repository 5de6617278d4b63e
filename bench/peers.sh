#!/usr/bin/env bash
# The tool against the programs a user would pick instead for the same job,
# whole processes, on this machine, in one run; run by hand, not in CI.
#
# The job: an inner glow of the module's default colour, screened over the
# image at the tool's default opacity, inside the shape (the alpha is
# kept), Glow Type Edge (the default), at "--blur 20 --intensity 100" and at
# the tool's defaults (read from innerglow --info). Inputs, drawn into a temporary
# folder by peers_frames.py: one 3840 x 2160 frame, one 1920 x 1080 frame and
# a sequence of 60 frames of 1920 x 1080, RGBA with soft alpha that moves
# from frame to frame. Each program writes PNGs at its own default settings.
#
# What each peer runs (its fastest natural form; all build the matte from
# the alpha with a transparent surround, inverted, times the gain 1 +
# Intensity / 100, limited to 255, and mix the screened colour in by it):
#   ours         build/release/innerglow: the module's tent blur of radius r
#                (two boxes of r), through our host, the tool's composite.
#   libvips      peer_vips.c, one process through the C API, one lazy
#                threaded pipeline per image: vips_gaussblur, sigma matched
#                to the tent's spread, sqrt((r^2 - 1) / 6).
#   imagemagick  one convert per image (a shell loop for the sequence):
#                -blur 0xSIGMA (Gaussian), screen composite, masked over.
#   ffmpeg       one filter graph over the image or the whole sequence:
#                extractplanes, gblur (Gaussian) of the alpha, lut for the
#                matte and the screen target, maskedmerge, mergeplanes.
#   opencv       peer_opencv.py, one Python process: cv2.blur twice (the
#                same tent), cv2.LUT, cv2.multiply/add per channel.
#   pillow       peer_pillow.py, one Python process: BoxBlur twice (the same
#                tent), point(), ImageChops.screen, Image.composite.
# Before timing, every peer's output is compared with ours (peers_compare.py:
# mean absolute difference of the visible colour, against the size of our
# glow itself); a peer that does not draw the same kind of glow is flagged
# and makes the script exit with status 1.
#
# Timing: a warm-up run of each, then ROUNDS rounds in which ours and the
# peer run one after the other, whole processes (wall time by date +%s%N,
# CPU-seconds, user + system of the process and all it starts, by the
# shell's times), the order swapped every round; the medians and their
# ratios ours / peer are printed (below 1: we are faster, or use less CPU),
# then a table of the wall-time ratios and one of the CPU ratios. Then the
# peak memory (/usr/bin/time %M) of one 4K frame at --blur 20 --intensity
# 100, ours and libvips'. Then,
# when our frei0r filter is built (BUILD/frei0r-1/innerglow.so), ffmpeg
# through it (Blur 0.4) against ffmpeg through frei0r's own glow filter
# (blur 0.4) on 1080p and 4K RGBA test streams, in frames per second. Last,
# when the MLT plug-in is built, melt through our native filter (Blur 20 px,
# Intensity 100) against melt through frei0r's glow (bench/melt_glow.sh),
# and where the tool has OpenImageIO, a 4K half-float EXR, a sequence of
# them and a 16-bit PNG against oiiotool and libvips
# (bench/formats_peers.sh, which --quick also makes brief).
#
# Usage: bench/peers.sh [--rounds N] [--build DIR] [--peers "NAME..."]
#                       [--check-only] [--keep DIR] [--quick]
#   --rounds N     timed rounds per job and peer (default 5)
#   --build DIR    the build folder with innerglow (default build/release)
#   --peers LIST   a subset of: libvips imagemagick ffmpeg opencv pillow
#   --check-only   compare the outputs and stop, without timing
#   --keep DIR     keep the inputs and outputs in DIR
#   --quick        one round, the 1080p frame and the sequence only, short
#                  streams: proves that every section runs, times nothing
#                  worth quoting
# Needs: libvips-dev, imagemagick, ffmpeg, python3-opencv, python3-pil,
# python3-numpy, frei0r-plugins, melt, libmlt-dev, time (all in .ci/install-deps).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=5
build=$root/build/release
peers="libvips imagemagick ffmpeg opencv pillow"
check_only=0
quick=0
keep=
python=/usr/bin/python3 # Debian's, where python3-opencv and python3-pil live

while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --peers) peers=$2; shift 2 ;;
    --check-only) check_only=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    --quick) quick=1 rounds=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "peers.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

tool=$build/innerglow
[[ -x $tool ]] || { echo "peers.sh: $tool is not built (cmake --workflow --preset demo)" >&2; exit 2; }

if [[ -n $keep ]]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
log=$work/errors.log
: >"$log"

# --- The job's settings, read from the module and the tool -------------------

info=$("$tool" --info)
colour=$(sed -n 's/.*Color (color):.*default alpha [0-9]* red \([0-9]*\) green \([0-9]*\) blue \([0-9]*\).*/\1 \2 \3/p' <<<"$info")
default_blur=$(sed -n 's/.*Blur (slider):.*default \([0-9.]*\),.*/\1/p' <<<"$info")
default_intensity=$(sed -n 's/.*Intensity (slider):.*default \([0-9.]*\),.*/\1/p' <<<"$info")
default_type=$(sed -n 's/.*Glow Type (popup):.*default \([0-9]*\).*/\1/p' <<<"$info")
opacity=$(sed -n 's/^  opacity:.* default \([0-9]*\)$/\1/p' <<<"$info")
if [[ -z $colour || -z $default_blur || -z $default_intensity || -z $opacity ]]; then
    echo "peers.sh: could not read the defaults from innerglow --info" >&2
    exit 1
fi
[[ $default_type == 2 ]] || { echo "peers.sh: the default Glow Type is not Edge" >&2; exit 1; }
read -r red green blue <<<"$colour"
hex=$(printf '%02X%02X%02X' "$red" "$green" "$blue")

settings=(glow20 defaults)
declare -A ours_options=([glow20]="--blur 20 --intensity 100" [defaults]="")
declare -A blur=([glow20]=20 [defaults]=$default_blur)
declare -A intensity=([glow20]=100 [defaults]=$default_intensity)
declare -A box sigma gain margin
for s in "${settings[@]}"; do
    # The module's tent: r = the blur in whole pixels, at least 2; the
    # Gaussian of the same variance as two boxes of r; the gain.
    box[$s]=$(awk -v b="${blur[$s]}" 'BEGIN { r = int(b + 0.999999); print (r < 2 ? 2 : r) }')
    sigma[$s]=$(awk -v r="${box[$s]}" 'BEGIN { printf "%.6f", sqrt((r * r - 1) / 6) }')
    gain[$s]=$(awk -v i="${intensity[$s]}" 'BEGIN { printf "%.6g", 1 + int(i) / 100 }')
    margin[$s]=$(awk -v g="${sigma[$s]}" 'BEGIN { print int(3 * g + 2) }')
done
edge=1

echo "job: inner glow, Edge, colour $hex, screen at $opacity %; settings:"
for s in "${settings[@]}"; do
    printf '  %-9s ours %-28s peers: tent r %s / Gaussian sigma %s, gain %s\n' "$s" \
        "${ours_options[$s]:-(no options)}" "${box[$s]}" "${sigma[$s]}" "${gain[$s]}"
done

# --- Peers present -----------------------------------------------------------

available=()
for p in $peers; do
    case $p in
    libvips)
        if pkg-config --exists vips && cc -O2 -o "$work/peer_vips" "$here/peer_vips.c" \
            $(pkg-config --cflags --libs vips) 2>>"$log"; then
            available+=(libvips)
        else
            echo "skipping libvips: libvips-dev missing or peer_vips.c did not build"
        fi ;;
    imagemagick) command -v convert >/dev/null && available+=(imagemagick) || echo "skipping imagemagick: no convert" ;;
    ffmpeg) command -v ffmpeg >/dev/null && available+=(ffmpeg) || echo "skipping ffmpeg: not installed" ;;
    opencv) $python -c 'import cv2' 2>/dev/null && available+=(opencv) || echo "skipping opencv: no python3-opencv" ;;
    pillow) $python -c 'import PIL' 2>/dev/null && available+=(pillow) || echo "skipping pillow: no python3-pil" ;;
    *) echo "peers.sh: unknown peer $p" >&2; exit 2 ;;
    esac
done

# --- Inputs ------------------------------------------------------------------

rm -rf "$work/out" # no output of an earlier run may stand in for a missing one
mkdir -p "$work/in/seq" "$work/out"
echo "drawing the inputs in $work/in"
$python "$here/peers_frames.py" 3840 2160 0 1 "$work/in/frame4k_%d.png"
$python "$here/peers_frames.py" 1920 1080 17 1 "$work/in/frame1080_%d.png"
seq_frames=60
$python "$here/peers_frames.py" 1920 1080 0 $seq_frames "$work/in/seq/f%03d.png"
declare -A job_input=([4k]=$work/in/frame4k_0.png [1080p]=$work/in/frame1080_17.png [seq60]=$work/in/seq)
jobs=(4k 1080p seq60)
((quick)) && jobs=(1080p seq60)
declare -A job_title=([4k]="one 3840x2160 PNG" [1080p]="one 1920x1080 PNG" [seq60]="60 frames of 1920x1080")

# --- The commands ------------------------------------------------------------

# Every runner takes SETTING JOB OUTPUT; OUTPUT is a file for one frame, a
# folder (existing) for the sequence.
job_files() { # the input files of a job, in order
    if [[ -d ${job_input[$1]} ]]; then
        printf '%s\n' "${job_input[$1]}"/*.png
    else
        printf '%s\n' "${job_input[$1]}"
    fi
}

run_ours() {
    local files
    mapfile -t files < <(job_files "$2")
    # shellcheck disable=SC2086 # the options are words
    "$tool" ${ours_options[$1]} "${files[@]}" -o "$3"
}

run_libvips() {
    local files
    mapfile -t files < <(job_files "$2")
    "$work/peer_vips" "${sigma[$1]}" "${gain[$1]}" $edge "$hex" "$opacity" "$3" "${files[@]}"
}

imagemagick_one() { # SETTING INPUT OUTPUT
    local m=${margin[$1]} invert=()
    ((edge)) && invert=(-negate)
    convert "$2" \
        \( -clone 0 -alpha extract \) \
        \( -clone 1 -bordercolor black -border "$m" -blur "0x${sigma[$1]}" -shave "${m}x${m}" \
        "${invert[@]}" -evaluate multiply "${gain[$1]}" -clamp \
        -evaluate multiply "$(awk -v p="$opacity" 'BEGIN { print p / 100 }')" \) \
        \( -clone 0 -alpha opaque \) \
        \( -clone 3 -fill "#$hex" -colorize 100 \) \
        \( -clone 3,4 -compose screen -composite \) \
        \( -clone 3,5,2 -compose over -composite \) \
        \( -clone 6,1 -compose copyopacity -composite \) \
        -delete 0-6 "$3"
}

run_imagemagick() {
    local f
    if [[ -d $3 ]]; then
        for f in "${job_input[$2]}"/*.png; do imagemagick_one "$1" "$f" "$3/${f##*/}"; done
    else
        imagemagick_one "$1" "${job_input[$2]}" "$3"
    fi
}

ffmpeg_graph() { # SETTING
    local m=${margin[$1]} matte i=0 ch glow graph
    if ((edge)); then matte="clip(${gain[$1]}*(255-val),0,255)*$opacity/100"; else
        matte="clip(${gain[$1]}*val,0,255)*$opacity/100"; fi
    graph="[0:v]format=rgba,extractplanes=r+g+b+a[r][g][b][a];[a]split=2[a0][a1];"
    graph+="[a1]pad=w=iw+2*$m:h=ih+2*$m:x=$m:y=$m:color=black,gblur=sigma=${sigma[$1]},"
    graph+="crop=w=iw-2*$m:h=ih-2*$m:x=$m:y=$m,lut=c0='$matte',split=3[m0][m1][m2];"
    for ch in r g b; do
        glow=$(((0x$hex >> (16 - 8 * i)) & 255))
        graph+="[$ch]split=2[${ch}0][${ch}1];[${ch}1]lut=c0='255-(255-val)*(255-$glow)/255'[${ch}t];"
        graph+="[${ch}0][${ch}t][m$i]maskedmerge[${ch}o];"
        i=$((i + 1))
    done
    # mergeplanes to gbrap, then rgba: the way back is exact, while
    # format=gbrap on rgba input would round the alpha.
    graph+="[go][bo][ro][a0]mergeplanes=0x00102030:gbrap,format=rgba"
    printf '%s' "$graph"
}

run_ffmpeg() {
    local graph
    graph=$(ffmpeg_graph "$1")
    if [[ -d $3 ]]; then
        ffmpeg -v error -nostdin -y -framerate 25 -start_number 0 -i "${job_input[$2]}/f%03d.png" \
            -filter_complex "$graph" -start_number 0 "$3/f%03d.png"
    else
        ffmpeg -v error -nostdin -y -i "${job_input[$2]}" -filter_complex "$graph" -frames:v 1 "$3"
    fi
}

run_opencv() {
    local files
    mapfile -t files < <(job_files "$2")
    $python "$here/peer_opencv.py" "${box[$1]}" "${gain[$1]}" $edge "$hex" "$opacity" "$3" "${files[@]}"
}

run_pillow() {
    local files
    mapfile -t files < <(job_files "$2")
    $python "$here/peer_pillow.py" "${box[$1]}" "${gain[$1]}" $edge "$hex" "$opacity" "$3" "${files[@]}"
}

output_of() { # WHO SETTING JOB: where that run writes
    local path=$work/out/$1-$2-$3
    if [[ $3 == seq60 ]]; then
        mkdir -p "$path"
        printf '%s' "$path"
    else
        printf '%s.png' "$path"
    fi
}

run() { # WHO SETTING JOB
    if ! "run_$1" "$2" "$3" "$(output_of "$@")" >>"$log" 2>&1; then
        echo "peers.sh: $1 failed on $3 ($2); its messages:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
}

children_cpu() { # into cpu_now: the CPU-seconds (user + system) of this shell's finished children
    times >"$work/times" # in this shell, not a subshell: its children are the ones counted
    cpu_now=$(awk 'NR == 2 { n = 0
        for (f = 1; f <= 2; f++) { split($f, t, /[ms]/); n += 60 * t[1] + t[2] }
        printf "%.3f", n }' "$work/times")
}

timed() { # WHO SETTING JOB: one whole run; its wall milliseconds into last_ms and its
    # CPU-seconds (user + system, the process and every process it started) into last_cpu
    local start end cpu_before
    children_cpu
    cpu_before=$cpu_now
    start=$(date +%s%N)
    run "$@"
    end=$(date +%s%N)
    children_cpu
    last_ms=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')
    last_cpu=$(awk -v a="$cpu_before" -v b="$cpu_now" 'BEGIN { printf "%.3f", b - a }')
}

median() { # numbers on standard input
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# --- Same kind of image? -----------------------------------------------------

echo
echo "== are the peers doing the same job? (one run each, also the warm-up)"
different=0
for s in "${settings[@]}"; do
    for j in "${jobs[@]}"; do
        run ours "$s" "$j"
        pairs=()
        for p in "${available[@]}"; do
            run "$p" "$s" "$j"
            pairs+=("$p=$(output_of "$p" "$s" "$j")")
        done
        reference=$(output_of ours "$s" "$j")
        source=${job_input[$j]}
        echo "$s, ${job_title[$j]}:"
        if [[ $j == seq60 ]]; then # every frame written; a frame from the middle compared
            for who in ours "${available[@]}"; do
                written=$(find "$(output_of "$who" "$s" "$j")" -name '*.png' | wc -l)
                if ((written != seq_frames)); then
                    echo "  $who DIFFERENT: wrote $written frames of $seq_frames"
                    different=1
                fi
            done
            reference+=/f030.png
            source+=/f030.png
            pairs=("${pairs[@]/%//f030.png}")
        fi
        $python "$here/peers_compare.py" "$source" "$reference" "${pairs[@]}" || different=1
    done
done
((different)) && echo "!! a peer's output is not the same kind of image as ours: its ratio is not a fair one"
((check_only)) && exit $different

# --- Time --------------------------------------------------------------------

echo
echo "== whole-process wall time and CPU-seconds (user + system), $rounds alternating rounds, medians"
declare -A ours_ms peer_ms ours_cpu peer_cpu
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for s in "${settings[@]}"; do
    for j in "${jobs[@]}"; do
        for p in "${available[@]}"; do
            ours_runs=() peer_runs=() ours_cpu_runs=() peer_cpu_runs=()
            for ((i = 0; i < rounds; i++)); do
                order=(ours "$p")
                ((i % 2 == 0)) || order=("$p" ours)
                for who in "${order[@]}"; do
                    timed "$who" "$s" "$j"
                    if [[ $who == ours ]]; then
                        ours_runs+=("$last_ms") ours_cpu_runs+=("$last_cpu")
                    else
                        peer_runs+=("$last_ms") peer_cpu_runs+=("$last_cpu")
                    fi
                done
            done
            ours_ms[$s,$j,$p]=$(printf '%s\n' "${ours_runs[@]}" | median)
            peer_ms[$s,$j,$p]=$(printf '%s\n' "${peer_runs[@]}" | median)
            ours_cpu[$s,$j,$p]=$(printf '%s\n' "${ours_cpu_runs[@]}" | median)
            peer_cpu[$s,$j,$p]=$(printf '%s\n' "${peer_cpu_runs[@]}" | median)
            printf '  %-9s %-24s ours %8.1f ms %7.3f s CPU  %-11s %8.1f ms %7.3f s CPU  ours/peer %s, CPU %s\n' \
                "$s" "${job_title[$j]}" "${ours_ms[$s,$j,$p]}" "${ours_cpu[$s,$j,$p]}" "$p" \
                "${peer_ms[$s,$j,$p]}" "${peer_cpu[$s,$j,$p]}" \
                "$(ratio "${ours_ms[$s,$j,$p]}" "${peer_ms[$s,$j,$p]}")" \
                "$(ratio "${ours_cpu[$s,$j,$p]}" "${peer_cpu[$s,$j,$p]}")"
        done
    done
done

ratio_table() { # TITLE NAME-OF-OURS NAME-OF-PEERS: one table of ratios ours / peer's
    local -n ours_of=$2 peer_of=$3
    echo
    echo "$1"
    printf '| setting | job |'
    for p in "${available[@]}"; do printf ' %s |' "$p"; done
    printf '\n|---|---|'
    for p in "${available[@]}"; do printf -- '---|'; done
    printf '\n'
    for s in "${settings[@]}"; do
        for j in "${jobs[@]}"; do
            printf '| %s | %s |' "$s" "${job_title[$j]}"
            for p in "${available[@]}"; do printf ' %s |' "$(ratio "${ours_of[$s,$j,$p]}" "${peer_of[$s,$j,$p]}")"; done
            printf '\n'
        done
    done
}
ratio_table "== ratio of wall times, ours / peer's (below 1: ours is faster)" ours_ms peer_ms
ratio_table "== ratio of CPU-seconds (user + system), ours / peer's (below 1: ours uses less)" ours_cpu peer_cpu

# --- Peak memory -------------------------------------------------------------

peak_mib() { # COMMAND...: median peak resident memory of three runs, MiB
    local runs=() i
    for ((i = 0; i < 3; i++)); do
        /usr/bin/time -f %M -o "$work/peak" "$@" >>"$log" 2>&1 ||
            { echo "peers.sh: $1 failed under /usr/bin/time" >&2; tail -n 5 "$log" >&2; exit 1; }
        runs+=("$(tail -n 1 "$work/peak")")
    done
    printf '%s\n' "${runs[@]}" | median | awk '{ printf "%.1f", $1 / 1024 }'
}

echo
peak_job=4k
((quick)) && peak_job=1080p
echo "== peak memory, ${job_title[$peak_job]} at --blur 20 --intensity 100 (/usr/bin/time %M, median of 3)"
ours_peak=$(peak_mib "$tool" ${ours_options[glow20]} "${job_input[$peak_job]}" -o "$work/out/peak-ours.png")
echo "  ours     $ours_peak MiB"
if [[ " ${available[*]} " == *" libvips "* ]]; then
    vips_peak=$(peak_mib "$work/peer_vips" "${sigma[glow20]}" "${gain[glow20]}" $edge "$hex" \
        "$opacity" "$work/out/peak-vips.png" "${job_input[$peak_job]}")
    echo "  libvips  $vips_peak MiB   ours/libvips $(awk -v a="$ours_peak" -v b="$vips_peak" 'BEGIN { printf "%.2f", a / b }')"
fi

# --- ffmpeg through frei0r ---------------------------------------------------

echo
echo "== ffmpeg through our frei0r filter (Blur 0.4) and through frei0r's glow (blur 0.4)"
filter=$build/frei0r-1/innerglow.so
glow_plugin=
for d in /usr/lib/frei0r-1 /usr/local/lib/frei0r-1 /usr/lib64/frei0r-1; do
    [[ -f $d/glow.so ]] && glow_plugin=$d/glow.so && break
done
if [[ ! -f $filter ]]; then
    echo "  skipped: our frei0r filter $filter is not built yet"
elif [[ -z $glow_plugin ]] || ! command -v ffmpeg >/dev/null; then
    echo "  skipped: ffmpeg or frei0r's glow (frei0r-plugins) is missing"
else
    stream_run() { # SIZE FRAMES FILTER...: one whole ffmpeg run; wall seconds into last_s
        local start end size=$1 frames=$2
        shift 2
        start=$(date +%s%N)
        if ! FREI0R_PATH=$build/frei0r-1:${glow_plugin%/*} ffmpeg -v error -nostdin \
            -f lavfi -i "testsrc2=size=$size:rate=25,format=rgba" -frames:v "$frames" "$@" \
            -f null - >>"$log" 2>&1; then
            echo "peers.sh: ffmpeg failed ($*)" >&2
            tail -n 5 "$log" >&2
            exit 1
        fi
        end=$(date +%s%N)
        last_s=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
    }
    ours_filter=(-vf "frei0r=filter_name=innerglow:filter_params=0x$hex|0.4")
    glow_filter=(-vf "frei0r=filter_name=glow:filter_params=0.4")
    printf '| stream | frames | ours fps | glow fps | no filter fps | ours / glow |\n|---|---|---|---|---|---|\n'
    streams=(1920x1080:240 3840x2160:60)
    ((quick)) && streams=(1920x1080:10)
    for stream in "${streams[@]}"; do
        size=${stream%:*} frames=${stream#*:}
        stream_run "$size" 2 "${ours_filter[@]}" # warm-up, and a check that it loads
        stream_run "$size" 2 "${glow_filter[@]}"
        ours_runs=() glow_runs=() bare_runs=()
        for ((i = 0; i < rounds; i++)); do
            # the three in turn, the order rotated every round
            for k in 0 1 2; do
                case $(((i + k) % 3)) in
                0) stream_run "$size" "$frames" "${ours_filter[@]}" && ours_runs+=("$last_s") ;;
                1) stream_run "$size" "$frames" "${glow_filter[@]}" && glow_runs+=("$last_s") ;;
                2) stream_run "$size" "$frames" && bare_runs+=("$last_s") ;;
                esac
            done
        done
        fps() { median | awk -v n="$frames" '{ printf "%.1f", n / $1 }'; }
        ours_fps=$(printf '%s\n' "${ours_runs[@]}" | fps)
        glow_fps=$(printf '%s\n' "${glow_runs[@]}" | fps)
        bare_fps=$(printf '%s\n' "${bare_runs[@]}" | fps)
        printf '| %s | %s | %s | %s | %s | %s |\n' "$size" "$frames" "$ours_fps" "$glow_fps" \
            "$bare_fps" "$(awk -v a="$ours_fps" -v b="$glow_fps" 'BEGIN { printf "%.2f", a / b }')"
    done
fi

# --- melt: our native filter and frei0r's glow -------------------------------

echo
echo "== melt through our MLT filter (blur=20 intensity=100) and through frei0r's glow (Blur=0.4)"
melt_quick=()
((quick)) && melt_quick=(--quick)
bash "$here/melt_glow.sh" --rounds "$rounds" --build "$build" "${melt_quick[@]}"

# --- Studio formats: EXR and 16-bit PNG ---------------------------------------

echo
echo "== EXR and 16-bit PNG against oiiotool and libvips (bench/formats_peers.sh)"
bash "$here/formats_peers.sh" --rounds "$rounds" --build "$build" "${melt_quick[@]}"

exit $different
