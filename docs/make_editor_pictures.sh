#!/usr/bin/env bash
# Remakes docs/kdenlive_innerglow.png and docs/shotcut_innerglow.png: each
# editor started on a virtual display with the build tree's files (as the
# headless checks start it), driven with xdotool as a user would: select
# the clip on the timeline, search the effect list for "Inner Glow", add it
# to the clip and choose the preset "Gold glow on white titles" (Normal, a
# strong orange), and the pictures show its controls and the glow in the
# monitor. The clip's background and hole are transparent: each editor
# shows them black where the glow leaves a transparent pixel's colour as
# it is. The clicks are at the places of a 1280 x 1000 window of
# Kdenlive 22.12 and Shotcut 22.12.
#
#   docs/make_editor_pictures.sh [BUILD_DIR]      (default: build/release)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
source "$root/tests/editors/headless_session.sh"

# Runs on the virtual display: Kdenlive on the project, the effect added.
drive_kdenlive() {
    kdenlive plain.kdenlive >"$SCRATCH/kdenlive.out" 2>"$SCRATCH/kdenlive.log" &
    local editor=$! window
    window=$(editor_window plain)
    sleep 8  # the project's clips load after the window shows
    xdotool windowsize "$window" 1280 1000
    sleep 3
    xdotool mousemove 176 736 click 1  # the clip on the timeline
    sleep 1
    xdotool mousemove 500 109 click 1  # the effect list's search field
    xdotool type --delay 50 "Inner Glow"
    sleep 2
    xdotool mousemove 468 154 click --repeat 2 --delay 80 1  # the native effect: add it
    sleep 3
    # The effect stack wider: the splitter to the effect list, and the bin closed.
    xdotool mousemove 372 335 sleep 0.3 mousedown 1 sleep 0.3 mousemove 420 335 sleep 0.3 \
        mousemove 600 335 sleep 0.3 mousemove 760 335 sleep 0.3 mouseup 1
    sleep 1
    xdotool mousemove 216 83 click 1
    sleep 3
    xdotool mousemove 536 135 click 1  # the effect's preset menu
    sleep 1
    xdotool mousemove 600 285 click 1  # Gold glow on white titles
    sleep 4
    import -window root "$SCRATCH/kdenlive.png"
    kill "$editor"
}

# Runs on the virtual display: Shotcut from the checks' scratch prefix.
drive_shotcut() {
    local editor
    start_shotcut plain
    add_shotcut_filter
    xdotool mousemove 230 321 click 1  # the Preset menu
    sleep 1
    xdotool mousemove 230 408 click 1  # Gold glow on white titles
    sleep 4
    import -window root "$SCRATCH/shotcut.png"
    kill "$editor"
}

# On the virtual display, this script runs again to drive one editor.
if [[ ${1:-} == --drive ]]; then
    "drive_$2"
    exit
fi

build=$(realpath "${1:-$root/build/release}")
skip_without kdenlive shotcut melt ffmpeg xvfb-run xauth xdotool import convert pkg-config dpkg-query
system_modules=$(pkg-config --variable=moduledir mlt-framework-7)
system_data=$(pkg-config --variable=mltdatadir mlt-framework-7)
new_scratch
use_built_mlt_service "$system_modules" "$system_data" "$build/mlt-7/libmltinnerglow.so" \
    "$build/mlt-7-data/innerglow"
export FREI0R_PATH=$build/frei0r-1:/usr/lib/frei0r-1
editors_share=$build/editors/share

# The projects of the headless checks, without the effect: a clip with
# alpha on the first video track.
mkdir -p "$SCRATCH/project"
cp "$root/samples/sample.png" "$SCRATCH/project/clip.png"
sed '/<filter id="filter0">/,/<\/filter>/d' \
    "$root/tests/editors/fixtures/kdenlive_native.kdenlive" >"$SCRATCH/project/plain.kdenlive"
sed '/<filter id="filter0"/,/<\/filter>/d' \
    "$root/tests/editors/fixtures/shotcut_native.mlt" >"$SCRATCH/project/plain.mlt"

link_entries "$editors_share/kdenlive/effects" "$XDG_DATA_HOME/kdenlive/effects"
mkdir -p "$XDG_DATA_HOME/kdenlive/effects/presets"
cp "$editors_share/innerglow/kdenlive-presets/innerglow.json" "$XDG_DATA_HOME/kdenlive/effects/presets/"
write_kdenliverc
SHOTCUT=$(shotcut_prefix "$editors_share/shotcut/qml/filters/innerglow")
export SCRATCH SHOTCUT
cd "$SCRATCH/project"
for editor in kdenlive shotcut; do
    timeout 180 xvfb-run -a -s "-screen 0 1280x1000x24" dbus-run-session -- \
        bash "$here/make_editor_pictures.sh" --drive "$editor"
done
# The controls, the effect list and the monitor, without the empty timeline.
convert "$SCRATCH/kdenlive.png" -crop 1280x380+0+72 +repage "$here/kdenlive_innerglow.png"
convert "$SCRATCH/shotcut.png" -crop 960x440+0+85 +repage "$here/shotcut_innerglow.png"
if grep -E '\[Warning\].*filters/innerglow/|plugin not available: "(frei0r\.)?innerglow"' \
    "$SCRATCH/shotcut.log" "$SCRATCH/kdenlive.log"; then
    echo "the editors complained about our files (above)" >&2
    exit 1
fi
