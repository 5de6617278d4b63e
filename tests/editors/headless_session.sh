#!/usr/bin/env bash
# (Sourced by the checks, not run: it sets no shell options of its own.)
# Shared by the editors' headless checks (sourced): a scratch home, MLT
# folders that add ours to the system's, and one editor start under Xvfb,
# dbus and a timeout, stopped as soon as its log shows it has loaded what
# the check looks at.
#
# Exit status 77 is CTest's "skipped": a program the check needs is
# missing (a fresh machine; .ci/install-deps installs them). The line the
# check prints then names the Debian package, so that the test command's
# closing report lists the check under it, and CI (INNERGLOW_REQUIRE_ALL)
# fails on it (cmake/OptionalParts.cmake).

# The Debian package of each program the checks and the picture script run.
declare -A PACKAGE_OF=(
    [kdenlive]=kdenlive [shotcut]=shotcut [melt]=melt [xvfb-run]=xvfb [xauth]=xauth
    [xdotool]=xdotool [dbus-run-session]=dbus-bin [xmllint]=libxml2-utils
    [import]=imagemagick [convert]=imagemagick [pkg-config]=pkg-config
    [dpkg]=dpkg [dpkg-query]=dpkg [timeout]=coreutils [flock]=util-linux
    [ffmpeg]=ffmpeg [tesseract]=tesseract-ocr [qmllint]=qtdeclarative5-dev-tools
)

# skip_without PROGRAM... exits 77 naming the package of the first one
# missing.
skip_without() {
    local program
    for program in "$@"; do
        if ! command -v "$program" >/dev/null 2>&1; then
            echo "SKIPPED: $program is not installed: needs Debian package ${PACKAGE_OF[$program]:-$program}"
            exit 77
        fi
    done
}

# new_scratch: SCRATCH, a fresh folder removed on exit, with an empty home
# and the XDG folders inside it, so that nothing of the user's is read or
# written.
new_scratch() {
    SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/innerglow_editor_XXXXXX")
    trap 'stop_editor; [[ -n ${KEEP_SCRATCH:-} ]] || rm -rf "$SCRATCH"' EXIT
    export HOME=$SCRATCH/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
    export XDG_CACHE_HOME=$HOME/.cache XDG_RUNTIME_DIR=$SCRATCH/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # The editors' temporary files too: Kdenlive marks a start in progress
    # with a lock file there and, finding one, asks whether to reset its
    # settings; an editor stopped once it is ready may leave the mark, which
    # in the shared /tmp would hold every later start at that question.
    export TMPDIR=$SCRATCH/tmp
    mkdir -p "$TMPDIR"
    # No audio device here: without this the players stall.
    export SDL_AUDIODRIVER=dummy
}

# link_entries FROM INTO: a link in INTO for every entry of FROM.
link_entries() {
    mkdir -p "$2"
    local entry
    for entry in "$1"/*; do ln -s "$entry" "$2/"; done
}

# use_built_mlt_service SYSTEM_MODULES SYSTEM_DATA MODULE_FILE DATA_FOLDER:
# MLT_REPOSITORY and MLT_DATA replace MLT's folders, so they link the
# system's modules and data beside ours, ours in place of an installed
# package's.
use_built_mlt_service() {
    link_entries "$1" "$SCRATCH/mlt-repository"
    link_entries "$2" "$SCRATCH/mlt-data"
    ln -sfn "$3" "$SCRATCH/mlt-repository/$(basename "$3")"
    ln -sfn "$4" "$SCRATCH/mlt-data/$(basename "$4")"
    export MLT_REPOSITORY=$SCRATCH/mlt-repository MLT_DATA=$SCRATCH/mlt-data
}

# run_editor SECONDS LOG READY_PATTERN COMMAND...: starts the command on a
# virtual display, its standard error into LOG, and returns once LOG
# matches READY_PATTERN (status 0), or the command ended or ran out of
# time (status 1). The editor is stopped either way: the timeout leads a
# process group of its own (xvfb-run, the X server, dbus and the editor)
# and, stopped, stops all of it.
EDITOR_PID=
run_editor() {
    local seconds=$1 log=$2 ready=$3
    shift 3
    : >"$log"
    timeout -k 5 "$seconds" xvfb-run -a -s "-screen 0 1600x1000x24" \
        dbus-run-session -- "$@" >"$log.out" 2>"$log" &
    EDITOR_PID=$!
    while kill -0 "$EDITOR_PID" 2>/dev/null; do
        if grep -Eq -- "$ready" "$log"; then
            # What the editor prints right after, while it settles.
            sleep 2
            break
        fi
        sleep 0.5
    done
    stop_editor
    grep -Eq -- "$ready" "$log"
}

# stop_editor: ends the timeout started by run_editor, by its id.
stop_editor() {
    [[ -n $EDITOR_PID ]] || return 0
    kill "$EDITOR_PID" 2>/dev/null || true
    wait "$EDITOR_PID" 2>/dev/null || true
    EDITOR_PID=
}

# require LOG WHAT PATTERN: fails the check when LOG has no line matching.
CHECK_STATUS=0
require() {
    if ! grep -Eq -- "$3" "$1"; then
        echo "FAILED: $2: no line matches: $3"
        CHECK_STATUS=1
    fi
}

# forbid LOG WHAT PATTERN: fails the check when a line of LOG matches.
forbid() {
    if grep -E -- "$3" "$1"; then
        echo "FAILED: $2: the lines above match: $3"
        CHECK_STATUS=1
    fi
}

# shotcut_prefix [FILTER_DIR]: prints the binary of a Shotcut copy in a
# scratch prefix. Shotcut reads filters only beside its binary
# (PREFIX/share/shotcut/qml/filters), so the copy's QML folders link the
# system's files, and FILTER_DIR's folder beside its filters (in place of
# an installed one); /usr is never written. It runs PREFIX/bin/melt-7 for its jobs and ffmpeg beside itself
# for the formats of its export, so both are linked beside the copy.
shotcut_prefix() {
    local program system prefix=$SCRATCH/prefix entry
    program=$(realpath "$(command -v shotcut)")
    system=$(dirname "$(dirname "$program")")/share/shotcut
    mkdir -p "$prefix/bin" "$prefix/share/shotcut/qml"
    cp "$program" "$prefix/bin/shotcut"
    ln -s "$(realpath "$(command -v melt-7 || command -v melt)")" "$prefix/bin/melt-7"
    ln -s "$(realpath "$(command -v ffmpeg)")" "$prefix/bin/ffmpeg"
    for entry in "$system"/*; do
        [[ $(basename "$entry") == qml ]] || ln -s "$(realpath "$entry")" "$prefix/share/shotcut/"
    done
    for entry in "$system"/qml/*; do
        [[ $(basename "$entry") == filters ]] || ln -s "$entry" "$prefix/share/shotcut/qml/"
    done
    link_entries "$system/qml/filters" "$prefix/share/shotcut/qml/filters"
    # Ours in place of an installed one of the same name (-n: the link
    # itself replaced, never a file put into the folder it points to).
    [[ -z ${1:-} ]] || ln -sfn "$1" "$prefix/share/shotcut/qml/filters/$(basename "$1")"
    echo "$prefix/bin/shotcut"
}

# editor_window NAME: the editor's main window once it shows (its title
# names the project, which no splash screen's does), waiting up to 60 s.
editor_window() {
    local window
    for _ in $(seq 60); do
        window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
        [[ -n $window ]] && break
        sleep 1
    done
    echo "$window"
}

# start_shotcut NAME: Shotcut ($SHOTCUT) started on NAME.mlt in the current
# folder, its output in the scratch folder, and its window sized to the
# 1280 x 1000 the checks' clicks are placed for. Its process id is left in
# editor.
start_shotcut() {
    "$SHOTCUT" "$1.mlt" >"$SCRATCH/shotcut.out" 2>"$SCRATCH/shotcut.log" &
    editor=$!
    local window
    window=$(editor_window "$1")
    sleep 6
    xdotool windowsize "$window" 1280 1000
    sleep 2
}

# add_shotcut_filter: the filter added to the timeline's clip in Shotcut as
# a user adds it: the clip, the Filters tab, +, a search, its one result.
add_shotcut_filter() {
    xdotool mousemove 152 862 click 1  # the clip on the timeline
    sleep 1
    xdotool mousemove 103 708 click 1  # the Filters tab
    sleep 1
    xdotool mousemove 21 288 click 1  # add a filter
    sleep 2
    xdotool type --delay 50 "inner glow"
    sleep 2
    xdotool mousemove 92 207 click 1  # the search's one result
    sleep 4
}

# require_preset_titles LOG WHAT SHARE: fails the check unless LOG has a
# line for each preset of the presets file installed under SHARE. A stray
# mark beside a line can be read as a character or two.
require_preset_titles() {
    local title
    while read -r title; do
        require "$1" "$2" "^(. )?${title}( .{1,2})?$"
    done < <(python3 -c 'import json, sys
for preset in json.load(open(sys.argv[1])): print(*preset)' \
        "$3/innerglow/kdenlive-presets/innerglow.json")
}

# screen_text GEOMETRY OUT: the text on the screen in GEOMETRY (WxH+X+Y),
# read by tesseract, one trimmed line each into OUT. The editors' dark
# themes are turned dark on light, enlarged and made black and white, as
# tesseract reads best. An icon before a line can be read as one letter.
screen_text() {
    import -window root -crop "$1" +repage "$2.png"
    convert "$2.png" -colorspace Gray -negate -resize 400% -threshold 50% "$2.big.png"
    tesseract "$2.big.png" - --psm 6 2>/dev/null |
        sed -e 's/^[^[:alnum:]]*//' -e 's/[[:space:]]*$//' | grep -v '^$' >"$2"
}

# write_kdenliverc: the version Kdenlive last ran as (from its package, as
# it cannot say without a display), so that no first-start wizard waits.
write_kdenliverc() {
    local version
    version=$(dpkg-query -W -f='${Version}' kdenlive 2>/dev/null | sed 's/-.*//')
    printf '[version]\nversion=%s\n' "$version" >"$XDG_CONFIG_HOME/kdenliverc"
}
