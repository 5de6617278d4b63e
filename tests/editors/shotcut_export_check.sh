#!/usr/bin/env bash
# Shotcut exports a project with the filter through its own job runner: the
# Shotcut copy (shotcut_check.sh's) started on a virtual display on a
# project with the filter keyframed, its Export panel's lossless preset
# "Quicktime Animation" chosen and Export File clicked, as a user exports.
# The job runs the melt-7 linked beside the copy; every exported frame
# equals melt's render of the same project to the same format (which the
# editor project tests compare with the tool).
# The clicks are at the places of a 1280 x 1000 window of Shotcut 22.12.
#
# usage: shotcut_export_check.sh EDITORS_SHARE PROJECT [MLT folders as
#        use_built_mlt_service takes them]
set -uo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/headless_session.sh"

# On the virtual display: Shotcut driven to export the project.
if [[ ${1:-} == --drive ]]; then
    start_shotcut project
    xdotool mousemove 1072 50 click 1  # Export
    sleep 2
    xdotool mousemove 130 476 click 1  # the preset alpha, Quicktime Animation
    sleep 2
    xdotool mousemove 300 682 click 1  # Export File
    sleep 2
    xdotool type --delay 30 "exported.mov"
    xdotool key Return
    # The job's end is in the log.
    for _ in $(seq 60); do
        grep -q "AbstractJob::onFinished" "$XDG_DATA_HOME/Meltytech/Shotcut/shotcut-log.txt" \
            "$SCRATCH/shotcut.log" 2>/dev/null && break
        sleep 1
    done
    sleep 1
    kill "$editor"
    exit
fi

skip_without shotcut melt ffmpeg xvfb-run xauth dbus-run-session timeout xdotool
share=$(realpath "$1") project=$(realpath "$2")
shift 2
new_scratch
(($# >= 4)) && use_built_mlt_service "$1" "$2" "$3" "$4"
SHOTCUT=$(shotcut_prefix "$share/shotcut/qml/filters/innerglow")
mkdir -p "$SCRATCH/project"
cp "$here/../../samples/sample.png" "$SCRATCH/project/clip.png"
cp "$project" "$SCRATCH/project/project.mlt"
cd "$SCRATCH/project" || { echo "FAILED: cannot enter $SCRATCH/project"; exit 1; }
export SCRATCH SHOTCUT
timeout 120 xvfb-run -a -s "-screen 0 1280x1000x24" dbus-run-session -- \
    bash "$here/shotcut_export_check.sh" --drive

require "$SCRATCH/shotcut.log" "the export job" "MeltJob::start> \"$SCRATCH/prefix/bin/melt-7 "
# Shotcut's own spelling.
require "$SCRATCH/shotcut.log" "the export job" "AbstractJob::onFinished> job succeeeded"
if [[ ! -s exported.mov ]]; then
    echo "FAILED: Shotcut exported no file"
    exit 1
fi
frames() {
    ffmpeg -v error -i "$1" -map 0:v -pix_fmt rgba -f framemd5 - | grep -v '^#' | cut -d, -f6
}
# On a heavily loaded machine melt now and then ends before encoding its
# first frame, with status 0; such a render is made again, up to three in all.
rendered=""
for _ in 1 2 3; do
    timeout 60 xvfb-run -a melt -silent project.mlt -consumer avformat:melt.mov vcodec=qtrle \
        pix_fmt=argb an=1 >/dev/null 2>&1 || break
    rendered=$(frames melt.mov)
    [[ -n $rendered ]] && break
done
exported=$(frames exported.mov)
if [[ -z $rendered || $exported != "$rendered" ]]; then
    echo "FAILED: Shotcut's export and melt's render differ:"
    diff <(echo "$exported") <(echo "$rendered") | head -10
    CHECK_STATUS=1
fi
echo "$(wc -l <<<"$exported") frames compared"
exit $CHECK_STATUS
