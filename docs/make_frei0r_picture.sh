#!/bin/sh
# Remakes docs/frei0r_ffmpeg.png: frames rendered by ffmpeg through the frei0r
# filter, laid side by side by the grid maker. Left, the bundled sample (a
# shape with real alpha) with a warm Edge glow; middle, the same with a
# Center glow; right, ffmpeg's opaque test pattern, where Edge glows in from
# the frame's border.
#
#   docs/make_frei0r_picture.sh [BUILD_DIR]      (default: build/release)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/release}
grid=$build/tool/innerglow_make_grid
sample=$root/samples/sample.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FREI0R_PATH="$build/frei0r-1"

ffmpeg -v error -i "$sample" -vf "frei0r=innerglow:0xFFC040|0.24|0.17|y|0.75|y" \
    -pix_fmt rgba "$work/edge.png"
ffmpeg -v error -i "$sample" -vf "frei0r=innerglow:0x40C0FF|0.4|0|n|0.75|y" \
    -pix_fmt rgba "$work/center.png"
ffmpeg -v error -f lavfi -i testsrc2=size=256x192 -frames:v 1 \
    -vf "format=rgba,frei0r=innerglow:0xFFFFFF|0.5|0.2|y|0.9|y" -pix_fmt rgba "$work/opaque.png"
"$grid" "$here/frei0r_ffmpeg.png" --columns 3 \
    --column-labels "EDGE|CENTER|EDGE ON VIDEO" \
    "$work/edge.png" "$work/center.png" "$work/opaque.png"
