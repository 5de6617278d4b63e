#!/usr/bin/env bash
# What a Kdenlive user sees of the effect, read off the screen: Kdenlive
# started on a virtual display on a project with the effect keyframed,
# driven with xdotool, and the screen read back with tesseract.
# - Searching the effect list for "glow" lists one Inner Glow, under Misc
#   (a package cannot add to Stylize: Kdenlive reads the first
#   kdenliveeffectscategory.rc only), and no frei0r entry (it is hidden).
# - The effect's preset menu lists every preset, from the presets file
#   copied into the user's folder as the README says, and choosing one sets
#   the sliders to its values.
# - The project stores Glow Type and Mode as words (edge, multiply), and
#   the lists show those choices.
# - Changing Glow Type and Mode once keyframes exist leaves no "KFMODEL NOT
#   FOUND" line for them in Kdenlive's log.
# - A colour chosen in Kdenlive's colour dialog reaches the filter as
#   0xRRGGBBff. Kdenlive 22.12 has no keyframed colour, and it logs "KFMODEL
#   NOT FOUND" for the colour of its own effects with keyframes too (its
#   Crop by padding, added after ours in the project): our Color may log no
#   more of it than that one.
# The clicks are at the places of a 1280 x 1000 window of Kdenlive 22.12.
#
# usage: kdenlive_ui_check.sh EDITORS_SHARE PROJECT [MLT folders as
#        use_built_mlt_service takes them] FREI0R_PATH
set -uo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/headless_session.sh"

# choose_color X Y #RRGGBB: the colour control at X Y opens Qt's colour
# dialog; the colour typed into its HTML field, the dialog accepted.
choose_color() {
    local dialog
    xdotool mousemove "$1" "$2" click 1
    for _ in $(seq 10); do
        sleep 1
        dialog=$(xdotool search --onlyvisible --name "^Select Color" 2>/dev/null | head -n1)
        [[ -n $dialog ]] && break
    done
    [[ -n $dialog ]] || return 0
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    # The HTML field, left of the dialog's buttons and just above them.
    xdotool mousemove --window "$dialog" 429 $((HEIGHT - 62)) click --repeat 3 1 sleep 0.3 \
        key ctrl+a sleep 0.2 type --delay 50 "$3"
    sleep 0.5
    xdotool key Return
    sleep 3
}

# The colours chosen, ours and for Kdenlive's own effect.
OUR_COLOR=123456 OWN_COLOR=654321

# On the virtual display: Kdenlive driven, the screen read at each step.
if [[ ${1:-} == --drive ]]; then
    # Appended, so that the marks written between the steps stay.
    kdenlive project.kdenlive 2>>"$SCRATCH/kdenlive.log" &
    editor=$!
    window=$(editor_window project)
    sleep 8  # the project's clips load after the window shows
    xdotool windowsize "$window" 1280 1000
    sleep 3
    xdotool mousemove 500 109 click 1  # the effect list's search field
    xdotool type --delay 50 "glow"
    sleep 2
    screen_text 300x200+375+100 "$SCRATCH/list.txt"
    xdotool mousemove 176 736 click 1  # the clip on the timeline: its effects show
    sleep 2
    # The effect stack wider: the splitter to the effect list.
    xdotool mousemove 372 335 sleep 0.3 mousedown 1 sleep 0.3 mousemove 420 335 sleep 0.3 \
        mousemove 600 335 sleep 0.3 mousemove 760 335 sleep 0.3 mouseup 1
    sleep 1
    xdotool mousemove 216 83 click 1  # the bin closed
    sleep 3
    screen_text 610x60+0+170 "$SCRATCH/choices.txt"  # Glow Type and Mode, not the arrows
    xdotool mousemove 536 135 click 1  # the effect's preset menu
    sleep 2
    screen_text 300x250+520+140 "$SCRATCH/presets.txt"
    xdotool mousemove 600 285 click 1  # the second preset, Gold glow on white titles
    sleep 3
    screen_text 640x110+0+300 "$SCRATCH/sliders.txt"
    echo "--- changing the lists" >>"$SCRATCH/kdenlive.log"
    xdotool mousemove 480 183 click 1 sleep 1 key Up sleep 0.5 key Return  # Glow Type
    sleep 2
    xdotool mousemove 480 208 click 1 sleep 1 key Down sleep 0.5 key Return  # Mode
    sleep 3
    echo "--- our colour" >>"$SCRATCH/kdenlive.log"
    choose_color 468 159 "#$OUR_COLOR"
    xdotool mousemove 37 135 click 1  # Inner Glow folded: Crop by padding moves up
    sleep 2
    xdotool mousemove 37 160 click 1  # Crop by padding unfolded
    sleep 2
    echo "--- Kdenlive's own colour" >>"$SCRATCH/kdenlive.log"
    choose_color 468 201 "#$OWN_COLOR"
    echo "--- done" >>"$SCRATCH/kdenlive.log"
    kill "$editor"
    exit
fi

skip_without kdenlive xvfb-run xauth dbus-run-session timeout xdotool import convert tesseract
share=$(realpath "$1") project=$(realpath "$2")
shift 2
new_scratch
if (($# >= 4)); then
    use_built_mlt_service "$1" "$2" "$3" "$4"
    shift 4
fi
(($# >= 1)) && export FREI0R_PATH=$1
link_entries "$share/kdenlive/effects" "$XDG_DATA_HOME/kdenlive/effects"
mkdir -p "$XDG_DATA_HOME/kdenlive/effects/presets"
cp "$share/innerglow/kdenlive-presets/innerglow.json" "$XDG_DATA_HOME/kdenlive/effects/presets/"
write_kdenliverc
mkdir -p "$SCRATCH/project"
# Kdenlive's own Crop by padding after ours on the clip, its Radius
# keyframed, folded (so that ours fills the stack as it would alone).
python3 - "$project" "$SCRATCH/project/project.kdenlive" <<'PY'
import sys
import xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
entry = tree.getroot().find("./playlist[@id='playlist0']/entry")
crop = ET.SubElement(entry, "filter", id="own_color_effect")
for name, value in [("mlt_service", "qtcrop"), ("kdenlive_id", "qtcrop"),
                    ("rect", "0 0 256 192"), ("radius", "00:00:00.000=0;00:00:00.960=0.5"),
                    ("circle", "0"), ("color", "0x00000000"),
                    ("kdenlive:collapsed", "1")]:
    ET.SubElement(crop, "property", name=name).text = value
tree.write(sys.argv[2], encoding="utf-8", xml_declaration=True)
PY
cp "$here/../../samples/sample.png" "$SCRATCH/project/clip.png"
cd "$SCRATCH/project" || { echo "FAILED: cannot enter $SCRATCH/project"; exit 1; }
export SCRATCH
timeout 120 xvfb-run -a -s "-screen 0 1280x1000x24" dbus-run-session -- \
    bash "$here/kdenlive_ui_check.sh" --drive
log=$SCRATCH/kdenlive.log

# The list, read as lines: each category, then its entries; an entry's
# icon can be read as a letter before it.
# From Misc to Stylize: our one entry, nothing else.
listed=$(sed 's/^. //' "$SCRATCH/list.txt" | sed -n '/^Misc$/,/^Stylize$/p' | paste -sd,)
if [[ $listed != "Misc,Inner Glow,Stylize" ]]; then
    echo "FAILED: the effect list: Misc, Inner Glow, Stylize one after the other, read: $listed"
    CHECK_STATUS=1
fi
require "$SCRATCH/list.txt" "Kdenlive's own glows, in the list read" "^(. )?Soft Glow$"
forbid "$SCRATCH/list.txt" "the effect list" "[Ff]rei[0Oo]r|Innerglow"
require_preset_titles "$SCRATCH/presets.txt" "the preset menu" "$share"
# The second preset's Blur, Intensity and Opacity on their sliders.
python3 -c 'import json, sys
for setting in list(json.load(open(sys.argv[1]))[1].values())[0]: print(setting["name"], setting["value"])' \
    "$share/innerglow/kdenlive-presets/innerglow.json" >"$SCRATCH/chosen.txt"
for name in blur intensity opacity; do
    value=$(sed -n "s/^$name 0=//p" "$SCRATCH/chosen.txt")
    require "$SCRATCH/sliders.txt" "the chosen preset's $name" "^${name^} ${value}(\.0)?( px|%)?$"
done
require "$log" "the lists changed" "SET EFFECT PARAM:  \"type\""
require "$log" "the lists changed" "SET EFFECT PARAM:  \"mode\""
# The project's words, shown as their choices.
require "$SCRATCH/choices.txt" "the project's Glow Type" "^Glow Type Edge$"
require "$SCRATCH/choices.txt" "the project's Mode" "^Mode Multiply$"
# Kdenlive looks up the keyframes of every value that does not read as a
# number: the lists store numbers; its own colour control writes
# 0xRRGGBBAA, for its own effects as for ours.
forbid "$log" "the log" "KFMODEL NOT FOUND FOR:  \"(type|mode)\""
sed -n '/^--- our colour$/,/^--- Kdenlive.s own colour$/p' "$log" >"$SCRATCH/ours.log"
sed -n '/^--- Kdenlive.s own colour$/,/^--- done$/p' "$log" >"$SCRATCH/own.log"
require "$SCRATCH/ours.log" "our colour chosen" "SET EFFECT PARAM:  \"color\"  =  0x${OUR_COLOR}ff$"
require "$SCRATCH/own.log" "Kdenlive's own colour chosen" \
    "SET EFFECT PARAM:  \"color\"  =  0x${OWN_COLOR}[0-9a-f]{2}$"
ours=$(grep -c 'KFMODEL NOT FOUND FOR:  "color"' "$SCRATCH/ours.log")
own=$(grep -c 'KFMODEL NOT FOUND FOR:  "color"' "$SCRATCH/own.log")
if ((ours > own)); then
    echo "FAILED: our Color logs \"KFMODEL NOT FOUND\" $ours times, Kdenlive's own colour $own"
    CHECK_STATUS=1
fi
echo "KFMODEL lines for a colour chosen: ours $ours, Kdenlive's own Crop by padding $own"
if ((CHECK_STATUS)); then
    echo "--- the effect list read:"; cat "$SCRATCH/list.txt"
    echo "--- the lists read:"; cat "$SCRATCH/choices.txt"
    echo "--- the preset menu read:"; cat "$SCRATCH/presets.txt"
    echo "--- the sliders read:"; cat "$SCRATCH/sliders.txt"
fi
exit $CHECK_STATUS
