#!/usr/bin/env bash
# The tool on studio formats against the programs a pipeline would run on
# them anyway, whole processes on this machine; run by bench/peers.sh, or
# alone. Timed with hyperfine, the two commands of a pair alternating
# (hyperfine runs each command's rounds in turn, so each pair is timed
# ROUNDS times over, --warmup 1, and the median of each is taken).
#
# Inputs, drawn by oiiotool into a temporary folder: a 3840 x 2160 RGBA
# half-float EXR with ZIP compression and film-like content (gaussian
# noise blurred a little, a soft alpha of blurred squares and a ramp,
# premultiplied), 60 frames of it (four different ones, linked in turn),
# and the same frame as a 16-bit RGBA PNG.
#
# The pairs and their targets (ours / peer):
#   exr copy     innerglow --blur 20 --intensity 100 in.exr -o out.exr
#                against oiiotool in.exr -o out.exr (the I/O alone)        <= 1.25
#   exr graph    the same against a glow built in oiiotool: the alpha
#                blurred (41 x 41), inverted and scaled, times the colour
#                and the opacity, over the plate inside its alpha          <= 0.2
#   exr seq60    innerglow in.%04d.exr --frames 1-60 -o out.%04d.exr
#                against oiiotool in.%04d.exr --frames 1-60 -o out.%04d.exr <= 1.1
#   png16        innerglow on the 16-bit PNG against bench/peer_vips.c at
#                16 bits (the same job as in peers.sh)                     <= 0.5
#
# Usage: bench/formats_peers.sh [--rounds N] [--build DIR] [--keep DIR] [--quick]
#   --quick   one run each, no warm-up, 1920 x 1080 frames and 6 of them for the
#             sequence: proves every pair runs (peers.sh --quick), times nothing
# Needs: openimageio-tools (oiiotool), hyperfine, jq, libvips-dev.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=5
build=$root/build/release
keep=
quick=0

while (($#)); do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --quick) quick=1 rounds=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "formats_peers.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

tool=$build/innerglow
for program in oiiotool hyperfine jq; do
    command -v $program >/dev/null || { echo "formats_peers.sh: skipped: no $program"; exit 0; }
done
[[ -e $build/innerglow_formats.so ]] || {
    echo "formats_peers.sh: skipped: the tool is built without OpenImageIO"
    exit 0
}

if [[ -n $keep ]]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cd "$work"
mkdir -p seq out

size=3840x2160 frames=60 drawn=(0 1 2 3) warmup=1
((quick)) && size=1920x1080 frames=6 drawn=(0) warmup=0
echo "drawing the inputs in $work"
for k in "${drawn[@]}"; do
    oiiotool --pattern noise:type=gaussian:mean=0.45:stddev=0.15:seed=$k $size 3 --blur 3x3 \
        --pattern fill:top=0:bottom=1 $size 1 \
        --pattern checker:width=$((640 + 64 * k)):height=540:color1=0:color2=1 $size 1 \
        --blur 61x61 --mul --chappend --chnames R,G,B,A --premult -d half --compression zip \
        -o film$k.exr
done
for f in $(seq 1 $frames); do
    ln -sf ../film$((f % ${#drawn[@]})).exr "seq/in.$(printf %04d "$f").exr"
done
oiiotool film0.exr --unpremult -d uint16 -o film16.png

vips_peer=
if pkg-config --exists vips &&
    cc -O2 -o peer_vips "$here/peer_vips.c" $(pkg-config --cflags --libs vips) 2>/dev/null; then
    vips_peer=$work/peer_vips
fi

# The glow built in oiiotool: matte = clamp(2 * (1 - blur(A))) * 0.75 (Edge,
# gain 2, opacity 75 %), the colour FAFABE times it, over the plate, the
# plate's alpha kept (appended again, as oiiotool has no channel paste).
graph="oiiotool film0.exr --dup --ch A --blur 41x41 --mulc -2 --addc 2 --clamp:min=0:max=1 \
--mulc 0.75 --dup --dup --dup --chappend --chappend --chappend --chnames R,G,B,A \
--mulc 0.980,0.980,0.745,1 --over --ch R,G,B film0.exr --ch A --chappend -d half \
-o out/graph.exr"

ours_one="$tool --blur 20 --intensity 100 film0.exr -o out/ours.exr"
declare -a names commands
names+=("exr copy") commands+=("$ours_one|oiiotool film0.exr -o out/copy.exr")
names+=("exr graph") commands+=("$ours_one|$graph")
names+=("exr seq$frames") commands+=("$tool --blur 20 --intensity 100 seq/in.%04d.exr --frames 1-$frames -o out/ours.%04d.exr|oiiotool seq/in.%04d.exr --frames 1-$frames -o out/copy.%04d.exr")
if [[ -n $vips_peer ]]; then
    names+=("png16") commands+=("$tool --blur 20 --intensity 100 film16.png -o out/ours16.png|$vips_peer 8.154753 2 1 FAFABE 75 out/vips16.png film16.png")
fi

echo
echo "== whole-process wall time (hyperfine, $rounds runs each, medians), ours / peer"
for i in "${!names[@]}"; do
    ours=${commands[$i]%%|*} peer=${commands[$i]#*|}
    hyperfine --warmup "$warmup" --runs "$rounds" -N --export-json "times.json" "$ours" "$peer" >/dev/null
    read -r ours_s peer_s < <(jq -r '[.results[].median] | @tsv' times.json)
    printf '  %-10s ours %7.3f s  peer %7.3f s  ratio %.2f\n' "${names[$i]}" "$ours_s" "$peer_s" \
        "$(awk -v a="$ours_s" -v b="$peer_s" 'BEGIN { print a / b }')"
done
