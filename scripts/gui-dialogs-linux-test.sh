#!/usr/bin/env bash
# The Linux editor's preset files with real X input: files dropped on the editor by a drag source
# of our own (tests/gui/xdnd_source.cpp, which speaks XDND as file managers do), Load and Save
# through zenity, and the editor's own file browser with no chooser program. What the plug-in
# holds afterwards comes from the host side (`tarvello5 gui` prints the state at every dirty
# notice), what was written from the preset files themselves.
#
#   scripts/gui-dialogs-linux-test.sh BUILD_DIR     (a Linux build; needs DISPLAY and zenity)
#
# Ends with "N passed, M failed" and exits non-zero on a failure.
set -u

checker=gui-dialogs-linux-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui-test-common.sh"
[[ ${tool[0]} != wine ]] || { echo "$checker: a Linux build only" >&2; exit 2; }
source_tool=$build/bin/xdnd_source
[[ -x $source_tool ]] || { echo "no xdnd_source in $build/bin" >&2; exit 2; }

# A home of our own: the default presets folder is created in it, and XDG_DOCUMENTS_DIR points
# to a folder with a non-ASCII name.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_CONFIG_HOME"
printf '# written by the test\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOCUMENTS_DIR="$HOME/Dokumente \xc3\xa4"\n' \
    >"$XDG_CONFIG_HOME/user-dirs.dirs"
presets_dir="$HOME/Dokumente ä/Tarvello5 Presets"
unset TRVL_FILE_DIALOG

# The tool closes on Ctrl+Q (a host shortcut) and prints the plug-in's state a last time.
stop() {
    xdotool windowfocus --sync "$(xdotool search --name '^Tarvello5 - ' | head -n 1)" 2>/dev/null
    xdotool mousemove $((ox + 640)) $((oy + 600))
    xdotool key ctrl+q
    local deadline=$((SECONDS + 60))
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.2; done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}
at() { xdotool mousemove $((ox + $1)) $((oy + $2)); sleep 0.3; }
click() { at "$1" "$2"; xdotool click 1; }
clickLoad() { click 952 24; }
clickSave() { click 1026 24; }
# count PATTERN: how many lines of the output match.
count() { out | grep -c -E "$1"; }
moreThan() { (($(count "$1") > $2)); }
# The state line the host printed last.
lastState() { out | grep '^state: ' | tail -n 1; }
drop() { "$source_tool" $((ox + 640)) $((oy + 400)) "$@" >"$work/drop" 2>&1; }
# dropAt X Y [--toplevel] PATH...: at a point of the host's window.
dropAt() { local x=$1 y=$2; shift 2; "$source_tool" "${@:1:$#-1}" $((ox + x)) $((oy + y)) "${@: -1}" >"$work/drop" 2>&1; }

# Fixtures: three presets as .fxp files (one with a non-ASCII file name), a text file.
files=$work/files
mkdir -p "$files"
fixture() { # ROW FILE: the factory preset of ROW as FILE; prints its name
    "${tool[@]}" state save --preset "$1" "$work/state" >/dev/null &&
        "${tool[@]}" preset convert "$work/state" "$2" >/dev/null &&
        "${tool[@]}" presets | sed -n "$(($1 + 1))p" | sed -E 's/^[0-9]+ +[^ ]+ +//'
}
nameA=$(fixture 3 "$files/a.fxp")
nameB=$(fixture 10 "$files/Grüße b.fxp")
nameC=$(fixture 20 "$files/c.fxp")
echo "just some text" >"$files/notes.txt"
[[ -n $nameA && -n $nameB && -n $nameC ]] || { echo "the fixtures could not be made" >&2; exit 2; }

# within SECONDS COMMAND...: until the command succeeds; frames are slow on a loaded machine.
within() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do "${@:2}" && return 0; sleep 0.3; done
    "${@:2}"
}
# readsBack FILE NAME: FILE is a preset file whose first program is NAME.
readsBack() { "${tool[@]}" preset info "$1" 2>/dev/null | grep -q -F "program 0 \"$2\""; }
# The editor's window has the keyboard, which it takes while a text field is active.
hasKeyboard() {
    local editor
    editor=$(xdotool search --name '^Tarvello5$' 2>/dev/null | head -n 1)
    [[ -n $editor && $(xdotool getwindowfocus 2>/dev/null) == "$editor" ]]
}
lacksKeyboard() { ! hasKeyboard; }
# The zenity the editor started (its arguments name a folder of ours).
ourZenity() { pgrep -f "zenity --file-selection.*$work"; }
noZenity() { [[ -z $(ourZenity) ]]; }
# A chooser left behind by a tool that had to be killed goes too.
trap 'pids=$(ourZenity); [[ -n $pids ]] && kill $pids; cleanup' EXIT

# ---- drag and drop ---------------------------------------------------------------------------
# The host's window is larger than the editor, which sits in its top-left corner.
if start --size 1400x900; then
    drop "$files/a.fxp"
    check "a dropped file loads" waitfor "^state: preset \"$nameA\", factory row -1" 120
    check "the source saw the drop finished" grep -q '^finished accepted' "$work/drop"
    drop "$files/Grüße b.fxp" "$files/a.fxp" "$files/c.fxp"
    check "of three dropped files only the first loads" waitfor "^state: preset \"$nameB\", factory row -1" 120
    sleep 3
    check "the other two are not loaded" test "$(count "^state: preset \"$nameC\"")" -eq 0
    before=$(count '^state: ')
    drop "$files/notes.txt"
    sleep 5
    check "a text file changes nothing" test "$(count '^state: ')" -eq "$before"
    check "the text file's drop is finished" grep -q '^finished ' "$work/drop"
    # A source that looks only at top-levels reaches the editor through the host window's proxy,
    # and only over the editor.
    dropAt 1340 850 --toplevel "$files/c.fxp"
    check "beside the editor the top-level refuses the drop" grep -q '^status refused' "$work/drop"
    loads=$(count "^state: preset \"$nameA\"")
    dropAt 640 400 --toplevel "$files/a.fxp"
    check "a drop through the top-level's proxy loads" within 120 moreThan "^state: preset \"$nameA\"" "$loads"
    check "the source was answered in the top-level's name" grep -q '^finished accepted' "$work/drop"
    loads=$(count "^state: preset \"$nameB\"")
    dropAt 640 400 "$files/Grüße b.fxp"
    within 120 moreThan "^state: preset \"$nameB\"" "$loads"
    stop
    check "the plug-in still holds the preset before the text file" \
        grep -q "^state: preset \"$nameB\", factory row -1" <(lastState)
else
    fail "the editor opens"
fi

# ---- zenity ------------------------------------------------------------------------------------
# zwait TITLE: the chooser's window once it shows, focused.
zwait() {
    local deadline=$((SECONDS + 120)) z
    while ((SECONDS < deadline)); do
        z=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        if [[ -n $z ]]; then
            sleep 2
            xdotool windowfocus --sync "$z" 2>/dev/null
            sleep 1
            echo "$z"
            return 0
        fi
        sleep 0.3
    done
    return 1
}
# ztype TEXT [ctrl+l]: into the chooser's name field (or its location field), then Return; again
# while the chooser stays open, as a loaded machine may drop what comes before the field shows.
ztype() {
    local attempt
    for attempt in 1 2 3; do
        [[ -n ${2:-} ]] && { xdotool key --clearmodifiers "$2"; sleep 1; }
        xdotool key --clearmodifiers ctrl+a
        xdotool type --delay 15 "$1"
        sleep 1
        xdotool key Return
        within 30 noZenity && return 0
        xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^(Load|Save) preset$' | head -n 1)" 2>/dev/null
    done
    return 1
}
if ! command -v zenity >/dev/null; then
    fail "zenity is installed (scripts/common.sh installs it)"
elif start; then
    clickLoad
    if zwait "Load preset" >/dev/null; then
        pass "Load opens zenity"
        check "the presets folder is created in the Documents folder of the user's dirs" test -d "$presets_dir"
        check "zenity starts there" \
            grep -q -F -- "--filename=$presets_dir/" <(tr '\0' '\n' <"/proc/$(ourZenity | head -n 1)/cmdline")
        ztype "$files/c.fxp" ctrl+l
        check "the file picked in zenity loads" waitfor "^state: preset \"$nameC\", factory row -1" 120
    else
        fail "Load opens zenity"
    fi
    within 60 noZenity
    clickSave
    if zwait "Save preset" >/dev/null; then
        pass "Save opens zenity"
        check "it proposes the preset's name in the folder of the last load" \
            grep -q -F -- "--filename=$files/$nameC.fxp" <(tr '\0' '\n' <"/proc/$(ourZenity | head -n 1)/cmdline")
        ztype "$work/saved by zenity"
        check "the file named in zenity is written, with .fxp added" \
            within 120 readsBack "$work/saved by zenity.fxp" "$nameC"
    else
        fail "Save opens zenity"
    fi
    within 60 noZenity
    clickLoad
    if zwait "Load preset" >/dev/null; then
        xdotool key Escape
        check "Escape cancels zenity" within 60 noZenity
    else
        fail "Load opens zenity a second time"
    fi
    # Closing the editor with the chooser open ends the chooser.
    clickLoad
    zwait "Load preset" >/dev/null
    stop
    check "closing the editor ends its chooser" within 10 noZenity
    check "the cancelled choosers changed nothing" grep -q "^state: preset \"$nameC\", factory row -1" <(lastState)
else
    fail "the editor opens for zenity"
fi

# ---- the editor's own browser --------------------------------------------------------------------
export TRVL_FILE_DIALOG=builtin
# typeName TEXT: into the browser's name field, which has the keyboard once the browser shows.
typeName() {
    within 120 hasKeyboard
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 15 "$1"
    sleep 0.5
    xdotool key Return
}
if start; then
    clickLoad
    typeName "$files/a.fxp"
    check "the browser loads a typed path" waitfor "^state: preset \"$nameA\", factory row -1" 120
    within 60 lacksKeyboard
    clickSave
    typeName "Saved b"
    check "the browser saves in the folder of the last load, adding .fxp" within 120 readsBack "$files/Saved b.fxp" "$nameA"
    within 60 lacksKeyboard
    # Saving over it asks first; Replace writes the preset now held.
    drop "$files/c.fxp"
    waitfor "^state: preset \"$nameC\", factory row -1" 120
    clickSave
    typeName "Saved b"
    sleep 5
    check "an existing file is not replaced unasked" readsBack "$files/Saved b.fxp" "$nameA"
    click 782 593 # Replace
    check "Replace writes the file" within 120 readsBack "$files/Saved b.fxp" "$nameC"
    within 60 lacksKeyboard
    # Escape cancels; the next Load opens the browser again, in the folder of the last save.
    loads=$(count "^state: preset \"$nameA\"")
    drop "$files/a.fxp"
    within 120 moreThan "^state: preset \"$nameA\"" "$loads"
    before=$(count '^state: ')
    clickLoad
    within 120 hasKeyboard
    xdotool key Escape
    check "Escape closes the browser" within 120 lacksKeyboard
    check "Escape changes nothing" test "$(count '^state: ')" -eq "$before"
    loadsOfC=$(count "^state: preset \"$nameC\"")
    clickLoad
    typeName "Saved b.fxp"
    check "the browser opens again, in the last folder" \
        within 120 moreThan "^state: preset \"$nameC\"" "$loadsOfC"
    stop
else
    fail "the editor opens for the browser"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
