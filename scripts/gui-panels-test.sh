#!/usr/bin/env bash
# Drives the editor's panels (slot knobs, menus, modulation popup, routing, sequencer, envelope,
# LFO and swing) with real X input on a running
# `tarvello5 gui` (xdotool on Xvfb; a BUILD_DIR with bin/tarvello5.exe runs under Wine) and checks
# what the host saw: the parameter events and gestures the tool prints.
#
#   scripts/gui-panels-test.sh BUILD_DIR     (needs DISPLAY)
#
# Frames can take half a second on a loaded machine, so every press is held and every move is
# followed by a wait for the host's output rather than a fixed frame time.
set -u

checker=gui-panels-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui-test-common.sh"

# at X Y: the pointer to a point of the 1280 x 800 canvas, then long enough for a frame to see it
# before anything is pressed (a press in the frame of a long move would count the move as drag).
at() {
    xdotool mousemove $((ox + $1)) $((oy + $2))
    sleep 0.8
}
# press BUTTON: held across frames, as a hand does.
press() {
    xdotool mousedown "$1"
    sleep 0.5
    xdotool mouseup "$1"
}
# drag BUTTON DY: from where the pointer is, vertically by DY pixels in steps, one per frame or so.
drag() {
    local button=$1 dy=$2 step i n
    step=$((dy < 0 ? -10 : 10))
    n=$((dy / step))
    xdotool mousedown "$button"
    sleep 0.5
    for ((i = 0; i < n; i++)); do
        xdotool mousemove_relative -- 0 "$step"
        sleep 0.25
    done
    sleep 0.5
    xdotool mouseup "$button"
}
# lines PATTERN: the output lines matching PATTERN.
lines() { out | grep -E "$1"; }
# waitforMore PATTERN N SECONDS: until more than N output lines match PATTERN.
waitforMore() {
    local deadline=$((SECONDS + $3))
    while ((SECONDS < deadline)); do
        (($(lines "$1" | wc -l) > $2)) && return 0
        sleep 0.2
    done
    return 1
}

# In order: gesture begin, values that rise, gesture end; prints the last value.
risingGesture() {
    out | awk -v id="$1" '
        $1 == "param" && $2 == id {
            if ($3 == "gesture" && $4 == "begin") { if (state != 0) bad = 1; state = 1 }
            else if ($3 == "value") { if (state != 1 || (seen && $4 <= last)) bad = 1; last = $4; seen++ }
            else if ($3 == "gesture" && $4 == "end") { if (state != 1) bad = 1; state = 2 }
        }
        END { if (bad || state != 2 || seen < 3) exit 1; print last }'
}
lastValue() { lines "^param $1 value " | tail -n 1 | awk '{print $4}'; }

# stateValues FILE FIRST COUNT: COUNT values of a saved state from parameter id FIRST, one a line.
stateValues() {
    python3 - "$@" <<'PY'
import struct, sys
data, first, count = open(sys.argv[1], "rb").read(), int(sys.argv[2]), int(sys.argv[3])
assert data[:4] == b"TRVL"
(n,) = struct.unpack_from("<I", data, 8)
(c,) = struct.unpack_from("<I", data, 12 + n)
assert c == 1117 and first + count <= c
for v in struct.unpack_from("<%df" % count, data, 16 + n + 4 * first): print(repr(v))
PY
}
# Slot 1 (x 20, width 148) of the 1280 x 800 canvas: its type selector at y 742-764, level knob
# at (63.5, 705); with a "Filter" its four knobs sit in two rows, Cutoff at (59, 518).
if start; then
    # The types menu opens upward from the selector, 19 units a row: "Filter" is row 8. The
    # first click into a window that just opened can be lost on a busy machine: tried again.
    for attempt in 1 2 3; do
        at 84 753
        press 1
        sleep 2
        at 60 590
        press 1
        waitfor '^param 3 value 0.25$' 60 && break
        xdotool key Escape
        sleep 2
    done
    check "slot 1's type menu sets Filter (param 3 = 8/32)" waitfor '^param 3 value 0.25$' 1
    waitfor '^state: ' 30

    # Cutoff (param 18), dragged up 100 units: half of its range.
    at 59 518
    drag 1 -100
    waitfor '^param 18 gesture end' 60
    if v=$(risingGesture 18) && python3 -c "import sys; sys.exit(not 0.3 < $v <= 1)"; then
        pass "a knob drag: gesture begin, rising values, gesture end (final $v)"
    else
        fail "a knob drag: gesture begin, rising values, gesture end"
    fi

    # A double-click resets Resonance (param 21, at 0 in a fresh Filter, beside Cutoff) to its
    # default, which the host lists. Both editors count frames that only catch up with queued
    # clicks as short ones, so the double-click survives slow frames.
    {
        default=$("${tool[@]}" info | tr -d '\r' | awk '$2 == 21' | sed -E 's/ +"[^"]*"$//' | awk '{print $NF}')
        for attempt in 1 2 3; do
            at 128 518
            xdotool click --repeat 2 --delay 80 1
            waitfor "^param 21 value $default\$" 40 && break
        done
        check "a double-click resets Resonance to its default ($default)" waitfor "^param 21 value $default\$" 1
    }

    # Right-click: the source popup of nine modulators under the pointer; "LFO 2" is its eighth item.
    at 59 518
    press 3
    sleep 2
    at 100 686
    press 1
    check 'picking "LFO 2" sets the modulation source (param 20 = 7/8)' waitfor '^param 20 value 0.875$' 60
    check "a new source starts at +25 % depth (param 19 = 0.625)" waitfor '^param 19 value 0.625$' 30

    # A right-drag downwards past the middle: a negative depth. Its own gesture end is the next
    # one of param 19, after those of the click and the pick.
    ends=$(lines '^param 19 gesture end' | wc -l)
    at 59 518
    drag 3 60
    waitforMore '^param 19 gesture end' "$ends" 60
    sleep 1
    v=$(lastValue 19)
    check "a downward right-drag sets a negative depth (param 19 = $v < 0.5)" \
        python3 -c "import sys; sys.exit(not $v < 0.5)"

    # The routing diagram (993-1247, 448-551) opens the list of eight below it, 19.3 units a
    # row: "5: (1|2|3|4|5|6)" is stored as 5 x 0.2.
    for attempt in 1 2 3; do
        at 1120 500
        press 1
        sleep 2
        at 1050 665
        press 1
        waitfor '^param 10 value 1$' 60 && break
        xdotool key Escape
        sleep 2
    done
    check "the routing popup picks routing 5 (param 10 = 1)" waitfor '^param 10 value 1$' 1
    stop
else
    fail "the editor opens"
fi

# ---- the modulator panels: what the host saves ----------------------------------------------
state=$work/state.bin
statearg=$state
[[ ${tool[0]} == wine ]] && statearg="Z:$state"
if start --save-state "$statearg"; then
    # Sequencer 2's cells: y 116-150, from x 183, 41.6 units a step; a drag at y 125 paints a run
    # of steps at about 80 %.
    at 205 125
    xdotool mousedown 1
    sleep 0.5
    for ((i = 0; i < 8; i++)); do
        xdotool mousemove_relative -- 21 0
        sleep 0.5
    done
    sleep 0.5
    xdotool mouseup 1
    sleep 1
    # The pattern length "· 16" of the same row, dragged up: 6 units a step.
    at 93 126
    drag 1 -60
    sleep 1
    # ENV 1's graph: x 180-854, y 234 (top) - 296 (bottom). Three new points, the middle one
    # moved up, the last one deleted by a right-click.
    for p in "300 280" "450 280" "600 250"; do
        at $p
        press 1
        sleep 1
    done
    at 450 280
    xdotool mousedown 1
    sleep 0.5
    for ((i = 0; i < 4; i++)); do
        xdotool mousemove_relative -- 0 -10
        sleep 0.3
    done
    sleep 0.5
    xdotool mouseup 1
    sleep 1
    at 600 250
    press 3
    sleep 1
    # LFO 1's shape: the "›" button; the swing knob (1205, 285.5) dragged up.
    at 1039 200
    press 1
    check "the LFO 1 shape button changes its type (param 12)" waitfor '^param 12 value ' 60
    for attempt in 1 2 3; do
        at 1205 285
        drag 1 -40
        waitfor '^param 17 gesture end' 30 && break
    done
    check "a drag on the swing knob sets the swing (param 17)" waitfor '^param 17 gesture end' 1
    stop
    if [[ -f $state ]]; then
        # Against a fresh instance's state: the steps the drag changed, as a run.
        "${tool[@]}" state save "$statearg.fresh" >/dev/null
        changed=$(paste <(stateValues "$state.fresh" 301 16) <(stateValues "$state" 301 16) |
            awk '$1 != $2 {printf "%d ", NR - 1}')
        # A frame paints the cell under the pointer, so on a slow machine a cell the pointer
        # crossed between two frames keeps its level: the changed steps lie in the swept run.
        check "one drag painted sequencer 2's steps along its way (steps $changed)" python3 -c "
c = [int(t) for t in '$changed'.split()]
assert len(c) >= 3 and all(0 <= i <= 4 for i in c)"
        length=$(stateValues "$state" 300 1)
        check "the pattern of sequencer 2 is longer than 16 steps (stored $length)" \
            python3 -c "import sys; sys.exit(not $length > 0.25)"
        envelope=$(stateValues "$state" 600 9 | tr '\n' ' ')
        check "ENV 1 holds 4 points, the moved one highest ($envelope)" python3 -c "
v = [float(t) for t in '$envelope'.split()]
n = round(v[0] * 128)
xs, ys = v[1:2 * n:2], v[2:2 * n + 1:2]
assert n == 4 and xs == sorted(xs) and ys[2] > ys[1], (n, xs, ys)"
        # The saved state, loaded by a new instance and saved again, holds the same envelope.
        cp "$state" "$work/first.bin"
        arg=$work/first.bin
        [[ ${tool[0]} == wine ]] && arg="Z:$work/first.bin"
        if start --preset "$arg" --save-state "$statearg"; then
            stop
            check "the envelope round-trips through the host's state exactly" \
                test "$(stateValues "$work/first.bin" 600 257)" = "$(stateValues "$state" 600 257)"
        else
            fail "the editor opens with the saved state"
        fi
    else
        fail "the host saved the state on closing"
    fi
else
    fail "the editor opens for the modulator panels"
fi

# ---- pattern operations from the three-dot menu -----------------------------------------------
# Sequencer 2 starts with the levels 0, 6, 12 ... 90 in its 16 steps; its menu (the "···" at
# (159, 126)) opens under the pointer, 19 units a row from y 142: "Invert" is the fourth row,
# "Shift right" the fifth. The saved steps must follow the operations' rules in turn.
rm -f "$state"
"${tool[@]}" state save "$statearg" >/dev/null
python3 - "$state" "$work/ramp.bin" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
(n,) = struct.unpack_from("<I", data, 8)
for i in range(16):
    struct.pack_into("<f", data, 16 + n + 4 * (301 + i), 6 * i / 300 + 2 / 3)
open(sys.argv[2], "wb").write(data)
PY
rm -f "$state"
ramp=$work/ramp.bin
[[ ${tool[0]} == wine ]] && ramp="Z:$work/ramp.bin"
# The first click into a window that just opened can be lost on a busy machine: tried again.
pickPatternOp() {
    local before attempt
    before=$(lines '^state: ' | wc -l)
    for attempt in 1 2 3; do
        at 159 126
        press 1
        sleep 2
        at 200 "$1"
        press 1
        waitforMore '^state: ' "$before" 60 && return 0
        xdotool key Escape
        sleep 2
    done
    return 1
}
if [[ -f $work/ramp.bin ]] && start --preset "$ramp" --save-state "$statearg"; then
    check 'the menu applies "Invert" to sequencer 2' pickPatternOp 199
    check 'the menu applies "Shift right" to sequencer 2' pickPatternOp 218
    stop
    levels=$(stateValues "$state" 301 16 | python3 -c "import sys; print(*[round(300 * float(v) - 200) for v in sys.stdin])")
    check "sequencer 2 holds the inverted ramp shifted right by one ($levels)" python3 -c "
ramp = [6 * i for i in range(16)]
inverted = [100 - v for v in ramp]
shifted = inverted[-1:] + inverted[:-1]
assert [int(t) for t in '$levels'.split()] == shifted, shifted"
else
    fail "the editor opens with sequencer 2's ramp"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
