#!/usr/bin/env bash
# Runs bench/peers.sh briefly (--quick: one round, the 1080p frame and the
# sequence, short streams) against libvips and ffmpeg, and checks that it
# ends well, that every section printed its heading and that the sequence's
# CPU-seconds were weighed against ffmpeg's, so that a section the script can
# no longer reach shows here and not only when someone times a release.
#
#   peers_sections_check.sh SOURCE_DIR BUILD_DIR
# Exits 77 (skipped), naming the Debian package, when a program it needs is
# missing.
set -euo pipefail
source_dir=$1 build=$2

declare -A package_of=([ffmpeg]=ffmpeg [melt]=melt [pkg-config]=pkg-config [cc]=gcc
    [/usr/bin/time]=time)
for program in "${!package_of[@]}"; do
    command -v "$program" >/dev/null ||
        { echo "needs Debian package ${package_of[$program]}"; exit 77; }
done
pkg-config --exists vips || { echo "needs Debian package libvips-dev"; exit 77; }
/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null ||
    { echo "needs Debian package python3-numpy and python3-pil"; exit 77; }
[[ -f /usr/lib/frei0r-1/glow.so ]] || { echo "needs Debian package frei0r-plugins"; exit 77; }
for program in oiiotool hyperfine jq; do
    command -v $program >/dev/null || {
        echo "needs Debian package $([[ $program == oiiotool ]] && echo openimageio-tools || echo $program)"
        exit 77
    }
done

output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
bash "$source_dir/bench/peers.sh" --quick --peers "libvips ffmpeg" --build "$build" >"$output" 2>&1 ||
    status=$?
cat "$output"
((status == 0)) || { echo "FAILED: peers.sh exited with $status"; exit 1; }

headings=(
    "== are the peers doing the same job?"
    "== whole-process wall time"
    "== ratio of wall times"
    "== ratio of CPU-seconds"
    "== peak memory"
    "== ffmpeg through our frei0r filter"
    "== melt through our MLT filter"
    "== EXR and 16-bit PNG against oiiotool and libvips"
)
missing=0
for heading in "${headings[@]}"; do
    grep -qF -- "$heading" "$output" || { echo "FAILED: no section \"$heading\""; missing=1; }
done
# The sequence's CPU-seconds against ffmpeg's: a number in the CPU table's
# row for the 60 frames, in ffmpeg's column (the second peer).
cpu_row=$(sed -n '/^== ratio of CPU-seconds/,/^$/p' "$output" |
    grep -F '| glow20 | 60 frames of 1920x1080 |' || true)
if ! [[ $cpu_row =~ ^\|\ glow20\ \|\ 60\ frames\ of\ 1920x1080\ \|\ [0-9.]+\ \|\ [0-9]+\.[0-9]+\ \|$ ]]; then
    echo "FAILED: no CPU-seconds ratio of the 60-frame sequence against ffmpeg (row: \"$cpu_row\")"
    missing=1
fi
# A section that ran but skipped its work says so; in a build with every
# part, none may.
if grep -q 'skipped' "$output"; then
    echo "FAILED: a section skipped its work"
    missing=1
fi
exit $missing
