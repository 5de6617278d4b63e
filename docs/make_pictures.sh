#!/bin/sh
# Remakes the pictures in docs/ with the innerglow tool on the bundled sample.
#
#   docs/make_pictures.sh [BUILD_DIR [OUT_DIR]]   (default: build/release, docs/)
#
# The build folder must hold the tool, the module and the grid maker:
#   cmake --preset release && cmake --build --preset release
# or, equivalently, the CMake target innerglow_docs_pictures.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/release}
pictures=${2:-$here}
tool=$build/innerglow
grid=$build/tool/innerglow_make_grid
sample=$root/samples/sample.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Before and after: the sample, the glow at the declared defaults (Edge,
# Blur 5, Intensity 0, colour FAFABE, screen at 75 %), and a stronger warm one.
"$tool" "$sample" -o "$work/after_defaults.png"
"$tool" --blur 12 --intensity 100 --color FFC040 "$sample" -o "$work/after_strong.png"
"$grid" "$pictures/before_after.png" --columns 3 \
    --column-labels "BEFORE|DEFAULTS|BLUR 12 INTENSITY 100" \
    "$sample" "$work/after_defaults.png" "$work/after_strong.png"

# A grid of settings per Glow Type: Blur across, Intensity down.
blurs="2 5 10 20 50"
intensities="0 50 150 600"
for type in edge center; do
    tiles=""
    for intensity in $intensities; do
        for blur in $blurs; do
            out="$work/${type}_b${blur}_i${intensity}.png"
            "$tool" --type "$type" --blur "$blur" --intensity "$intensity" "$sample" -o "$out"
            tiles="$tiles $out"
        done
    done
    title=$(echo "$type" | tr a-z A-Z)
    # shellcheck disable=SC2086
    "$grid" "$pictures/grid_$type.png" --columns 5 --title "GLOW TYPE $title" \
        --column-labels "BLUR 2|BLUR 5|BLUR 10|BLUR 20|BLUR 50" \
        --row-labels "INTENSITY 0|INTENSITY 50|INTENSITY 150|INTENSITY 600" $tiles
done
echo "pictures written to $pictures"
