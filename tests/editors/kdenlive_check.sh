#!/usr/bin/env bash
# Kdenlive, started headless on a project that uses the effect, reads our
# effect description: it sets every parameter the description declares
# from the project, builds the keyframes of the animated ones, and reports
# no parse failure, missing plug-in or mismatched keyframes.
#
# usage: kdenlive_check.sh EFFECTS_DIR PROJECT TAG [MLT folders as
#        use_built_mlt_service takes them] [FREI0R_PATH]
# EFFECTS_DIR holds the descriptions; TAG is the service the project uses.
# Without the MLT folders Kdenlive uses the installed service (the
# package test).
set -uo pipefail
here=$(dirname "$0")
source "$here/headless_session.sh"
skip_without kdenlive xvfb-run xauth dbus-run-session timeout

effects=${1:+$(realpath "$1")} project=$(realpath "$2") tag=$3
shift 3
new_scratch
if (($# >= 4)); then
    use_built_mlt_service "$1" "$2" "$3" "$4"
    shift 4
fi
(($# >= 1)) && export FREI0R_PATH=$1

# A user's own effect folder, as Kdenlive reads it before the system's.
if [[ -n $effects ]]; then
    link_entries "$effects" "$XDG_DATA_HOME/kdenlive/effects"
    description="$effects/$( [[ $tag == frei0r.* ]] && echo "frei0r_${tag#frei0r.}" || echo "$tag").xml"
else
    description=/usr/share/kdenlive/effects/$( [[ $tag == frei0r.* ]] && echo "frei0r_${tag#frei0r.}" || echo "$tag").xml
fi
write_kdenliverc

mkdir -p "$SCRATCH/project"
cp "$project" "$SCRATCH/project/project.kdenlive"
cp "$here/../../samples/sample.png" "$SCRATCH/project/clip.png"
log=$SCRATCH/kdenlive.log
cd "$SCRATCH/project" || { echo "FAILED: cannot enter $SCRATCH/project"; exit 1; }
# The timeline's clips are loaded last.
if ! run_editor 90 "$log" 'qml: loaded clip' kdenlive project.kdenlive; then
    echo "FAILED: Kdenlive did not load the project within 90 s"
    CHECK_STATUS=1
fi

# Every parameter of the description, by its name, set from the project.
names=$(grep -o '<parameter [^>]*name="[^"]*"' "$description" | sed 's/.*name="\([^"]*\)"/\1/')
count=$(wc -l <<<"$names")
q='"'
while read -r name; do
    require "$log" "parameter $name" "^${q}${tag}${q} : Setting parameter  ${q}${name}${q}  to "
done <<<"$names"
require "$log" "the description's parameters" \
    "XML parsing of  ${q}${tag}${q} . found ${count} parameters"
require "$log" "the description's parameters" \
    "END parsing of  ${q}${tag}${q} . Number of found parameters ${count}"
# Blur, Intensity and Opacity keyframed at the first and last frame.
require "$log" "keyframes" "Found 2 , OUT:  25 , animation properties:"
forbid "$log" "parsing" "Failed to parse file"
forbid "$log" "plug-in" "plugin not available: ${q}(frei0r\.)?innerglow${q}"
forbid "$log" "keyframes" "MISSING KF DETECTED"
if ((CHECK_STATUS)); then
    echo "--- Kdenlive's standard error, the lines about the effect:"
    grep -E "innerglow|Failed|MISSING" "$log" | head -40
fi
exit $CHECK_STATUS
