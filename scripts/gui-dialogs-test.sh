#!/usr/bin/env bash
# Drives the editor's preset file dialogs with real X input: `tarvello5 gui` opens the editor,
# xdotool clicks Load and Save, types into the dialog's file name field and confirms; what was
# loaded shows in the state the tool prints, what was saved is read back from disk.
#
#   scripts/gui-dialogs-test.sh BUILD_DIR     (needs DISPLAY; a BUILD_DIR with bin/tarvello5.exe runs under Wine)
#
# Ends with "N passed, M failed" and exits non-zero on a failure.
set -u

checker=gui-dialogs-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui-test-common.sh"

if [[ ${tool[0]} != wine ]]; then
    echo "the native dialogs are driven by gui-dialogs-linux-test.sh"
    echo "0 passed, 0 failed"
    exit 0
fi

# The Windows name of a file of this machine, as Wine's drive Z: shows it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# preset FILE NAME [PROGRAMS]: an .fxp program (or, with PROGRAMS, an .fxb bank of programs
# named NAME 1, NAME 2 ...) holding the "Empty Preset" values of nothing but zeros.
preset() {
    python3 - "$@" <<'PY'
import struct, sys
path, name = sys.argv[1], sys.argv[2]
def program(n):
    return (b"CcnK" + struct.pack(">I", 4516) + b"FxCk" + struct.pack(">I", 1) + b"TRVF" +
            struct.pack(">II", 1, 1117) + n.encode("cp1251")[:27].ljust(28, b"\0") + bytes(4 * 1117))
if len(sys.argv) > 3:
    count = int(sys.argv[3])
    data = b"CcnK" + struct.pack(">I", 0) + b"FxBk" + struct.pack(">I", 1) + b"TRVF" + struct.pack(">II", 1, count)
    data += bytes(128) + b"".join(program("%s %d" % (name, i + 1)) for i in range(count))
else:
    data = program(name)
open(path, "wb").write(data)
PY
}

# programName FILE: the program name of an .fxp file of 4524 bytes, or nothing.
programName() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if len(data) == 4524 and data[:4] == b"CcnK" and data[8:12] == b"FxCk":
    print(data[28:56].split(b"\0")[0].decode("cp1251"))
PY
}

# The header's buttons are clicked after a small move, because the editor learns where the
# pointer is from its motion (the first click after a dialog closed would land nowhere).
at() {
    xdotool mousemove $((ox + $1 - 12)) $((oy + $2 + 8))
    sleep 0.2
    xdotool mousemove $((ox + $1)) $((oy + $2))
    sleep 0.3
}

# dialogOpen TITLE: a window named TITLE is on the screen.
dialogOpen() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# openDialog BUTTON_X TITLE: clicks the header button until its dialog is on the screen, once
# the one before has gone.
openDialog() {
    local attempt i
    for i in $(seq 1 80); do
        dialogOpen "$2" || break
        sleep 0.25
    done
    for attempt in 1 2 3; do
        at "$1" 24
        xdotool click 1
        for i in $(seq 1 80); do
            dialogOpen "$2" && { sleep 1; return 0; }
            sleep 0.25
        done
    done
    echo "     no \"$2\" dialog" >&2
    return 1
}

# typeName TEXT: the dialog's file name field holds TEXT. Letters outside ASCII are typed
# slowly: xdotool lends them a key code each, which the program must see before the next one.
typeName() {
    xdotool key End shift+Home
    local text=$1 ascii=${1%%[!\ -~]*}
    xdotool type --delay 40 "$ascii"
    [[ -n ${text#"$ascii"} ]] && xdotool type --delay 250 "${text#"$ascii"}"
    sleep 0.5
}

# confirm TITLE: Return until the dialog is gone (the first may only close the field's
# completion list).
confirm() {
    local attempt i
    for attempt in 1 2 3; do
        xdotool key Return
        for i in $(seq 1 20); do
            dialogOpen "$1" || return 0
            sleep 0.25
        done
    done
    return 1
}

# The tool closes on Ctrl+Q (a host shortcut) and writes the state it was asked to save.
stop() {
    local i
    for i in $(seq 1 60); do
        ((i % 20 == 1)) && { at 640 600; xdotool key ctrl+q; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

# statesSeen: how many state lines the tool has printed so far.
statesSeen() { out | grep -c '^state: '; }
# waitState PATTERN [SECONDS]: a state line matching PATTERN comes after the $seen first ones.
waitState() {
    local deadline=$((SECONDS + ${2:-60}))
    while ((SECONDS < deadline)); do
        out | grep '^state: ' | tail -n +$((seen + 1)) | grep -q -E "$1" && return 0
        sleep 0.25
    done
    return 1
}

presets=$work/presets
mkdir -p "$presets"
preset "$presets/deep.fxp" "Deep Pad"
preset "$presets/bank.fxb" "Bank" 12
cyrillic=$'\xd0\x9f\xd1\x80\xd0\xb5\xd1\x81\xd0\xb5\xd1\x82 \xd1\x91\xd0\xbb\xd0\xba\xd0\xb0'

if ! start --save-state "$(winpath "$work/state.trvl")"; then
    fail "the editor opens"
    echo "$passed passed, $failed failed"
    exit 1
fi

# ---- Load: the open dialog, a typed path, Return ---------------------------------------------
load() {
    seen=$(statesSeen)
    openDialog 952 Open || return 1
    typeName "$(winpath "$1")"
    confirm Open || return 1
    waitState "$2"
}
check "Load opens the dialog and applies the chosen program" \
    load "$presets/deep.fxp" '^state: preset "Deep Pad", factory row -1,'
check "Load of a bank applies its first program" load "$presets/bank.fxb" '^state: preset "Bank 1", factory row -1,'

cancelled() {
    seen=$(statesSeen)
    openDialog 952 Open || return 1
    local attempt i
    for attempt in 1 2 3; do
        xdotool key Escape
        for i in $(seq 1 40); do
            dialogOpen Open || break 2
            sleep 0.25
        done
    done
    ! dialogOpen Open && ! waitState . 3
}
check "Escape closes the open dialog and changes nothing" cancelled

# ---- Save: the proposed name in the folder of the last load ---------------------------------
saveProposed() {
    openDialog 1026 "Save As" || return 1
    confirm "Save As" || return 1
    sleep 1
    [[ $(programName "$presets/Bank 1.fxp") == "Bank 1" ]]
}
check "Save proposes the preset's name in the last folder and writes it" saveProposed

saveTyped() {
    openDialog 1026 "Save As" || return 1
    typeName "$(winpath "$presets")\\$cyrillic"
    confirm "Save As" || return 1
    sleep 1
    [[ $(programName "$presets/$cyrillic.fxp") == "Bank 1" ]]
}
check "Save to a typed name outside ASCII adds .fxp and writes the program" saveTyped
loadBack() {
    load "$presets/deep.fxp" '^state: preset "Deep Pad"' &&
        load "$presets/$cyrillic.fxp" '^state: preset "Bank 1", factory row -1,'
}
check "that file loads back through the open dialog" loadBack

stop
if [[ -f $work/state.trvl ]] && "${tool[@]}" preset info "$(winpath "$work/state.trvl")" 2>/dev/null | tr -d '\r' |
    grep -q '^  0 "Bank 1"$'; then
    pass "the host's saved state holds the loaded preset"
else
    fail "the host's saved state holds the loaded preset"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
