#!/usr/bin/env bash
# What a Shotcut user sees of the filter, read off the screen: Shotcut (a
# copy in a scratch prefix, as shotcut_check.sh runs it) started on a
# virtual display on a project with a clip, the filter added as a user adds
# it, and the screen read back with tesseract.
# - The controls are labelled with the module's parameter titles.
# - Hovering Intensity's and Mode's labels shows their tips: what Intensity's
#   number means, and that Screen cannot brighten white where Normal can.
# - The Preset menu lists every preset, saved by the controls when the
#   filter was added.
# The clicks are at the places of a 1280 x 1000 window of Shotcut 22.12.
#
# usage: shotcut_ui_check.sh EDITORS_SHARE PROJECT [MLT folders as
#        use_built_mlt_service takes them]
# PROJECT is a Shotcut project with the filter on its clip; it is opened
# without it.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/headless_session.sh"

# On the virtual display: Shotcut driven, the screen read at each step.
if [[ ${1:-} == --drive ]]; then
    start_shotcut project
    add_shotcut_filter
    screen_text 80x190+0+305 "$SCRATCH/labels.txt"
    # A tip shows above its label once the pointer moves over it.
    xdotool mousemove 40 397 sleep 0.5 mousemove 45 399  # Intensity's label
    sleep 3
    screen_text 612x100+0+294 "$SCRATCH/intensity_tip.txt"  # the filter panel, not the monitor
    xdotool mousemove 600 600 sleep 1 mousemove 52 480 sleep 0.5 mousemove 55 482  # Mode's
    sleep 3
    screen_text 612x100+0+377 "$SCRATCH/mode_tip.txt"
    xdotool mousemove 230 321 click 1  # the Preset menu
    sleep 2
    screen_text 300x220+80+330 "$SCRATCH/presets.txt"
    xdotool key Escape
    kill "$editor"
    exit
fi

skip_without shotcut melt ffmpeg xvfb-run xauth dbus-run-session timeout xdotool import convert \
    tesseract
share=$(realpath "$1") project=$(realpath "$2")
shift 2
new_scratch
(($# >= 4)) && use_built_mlt_service "$1" "$2" "$3" "$4"
SHOTCUT=$(shotcut_prefix "$share/shotcut/qml/filters/innerglow")
mkdir -p "$SCRATCH/project"
cp "$here/../../samples/sample.png" "$SCRATCH/project/clip.png"
sed '/<filter id="filter0"/,/<\/filter>/d' "$project" >"$SCRATCH/project/project.mlt"
cd "$SCRATCH/project" || { echo "FAILED: cannot enter $SCRATCH/project"; exit 1; }
export SCRATCH SHOTCUT
timeout 120 xvfb-run -a -s "-screen 0 1280x1000x24" dbus-run-session -- \
    bash "$here/shotcut_ui_check.sh" --drive

controls=$share/shotcut/qml/filters/innerglow/ui_innerglow.qml
# The labels, from the controls' own Label texts.
while read -r title; do
    require "$SCRATCH/labels.txt" "the labels" "^${title}$"
done < <(grep -A1 '^        Label {$' "$controls" | sed -n "s/^ *text: qsTr('\(.*\)')$/\1/p")
# A long tip is wrapped: its lines read as one.
for tip in intensity_tip mode_tip; do
    paste -sd' ' "$SCRATCH/$tip.txt" >"$SCRATCH/$tip.line"
done
require "$SCRATCH/intensity_tip.line" "Intensity's tip" "1 \+ intensity ?/ ?100 times stronger"
require "$SCRATCH/mode_tip.line" "Mode's tip" "Screen only lightens, so it cannot brighten white"
require "$SCRATCH/mode_tip.line" "Mode's tip" "use Normal"
# The presets' titles from the other file made from the same table,
# Kdenlive's presets.
require_preset_titles "$SCRATCH/presets.txt" "the Preset menu" "$share"
if ((CHECK_STATUS)); then
    for read in labels intensity_tip mode_tip presets; do
        echo "--- $read, read:"
        cat "$SCRATCH/$read.txt"
    done
fi
exit $CHECK_STATUS
