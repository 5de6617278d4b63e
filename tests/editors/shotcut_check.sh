#!/usr/bin/env bash
# Shotcut, started headless, lists the filter from our files: it reads our
# metadata, adds the filter under its name (a wrong mlt_service would hide
# it without a word), and warns about none of our files (a QML error shows
# as a warning). Our controls never set MLT's threads property, which cuts
# a frame into bands a blur cannot be cut into.
#
# usage: shotcut_check.sh FILTER_DIR [MLT folders as use_built_mlt_service
#        takes them]
# FILTER_DIR holds meta_innerglow.qml and ui_innerglow.qml; a copy of the
# binary runs from a scratch prefix (shotcut_prefix). With FILTER_DIR empty,
# the installed Shotcut and files run as they are (the package test).
set -uo pipefail
here=$(dirname "$0")
source "$here/headless_session.sh"
skip_without shotcut melt ffmpeg xvfb-run xauth dbus-run-session timeout

filters=${1:+$(realpath "$1")}
shift
new_scratch
(($# >= 4)) && use_built_mlt_service "$1" "$2" "$3" "$4"

if [[ -n $filters ]]; then
    program=$(shotcut_prefix "$filters")
else
    program=$(command -v shotcut)
    filters=$(dirname "$(dirname "$(realpath "$program")")")/share/shotcut/qml/filters/innerglow
fi

meta=$(ls "$filters"/meta_*.qml)
title=$(sed -n "s/^    name: qsTr(['\"]\(.*\)['\"])$/\1/p" "$meta" | head -n1)
folder=$(basename "$filters")
log=$SCRATCH/shotcut.log
# The filters are all read before the main window is done.
if ! run_editor 90 "$log" '<MainWindow::MainWindow> end' "$program"; then
    echo "FAILED: Shotcut did not finish starting within 90 s"
    CHECK_STATUS=1
fi
app_log=$XDG_DATA_HOME/Meltytech/Shotcut/shotcut-log.txt
[[ -f $app_log ]] || app_log=$log
q='"'
for file in "$log" "$app_log"; do
    require "$file" "our metadata" \
        "reading filter metadata ${q}${folder}${q} ${q}$(basename "$meta")${q}"
    require "$file" "the filter" "added filter ${q}${title}${q}"
    forbid "$file" "our files" "\[Warning\].*filters/${folder}/"
done
forbid "$filters/ui_${folder}.qml" "the controls" "threads"
if ((CHECK_STATUS)); then
    echo "--- Shotcut's log, the lines about filters:"
    grep -E "$folder|Warning" "$log" | head -40
fi
exit $CHECK_STATUS
