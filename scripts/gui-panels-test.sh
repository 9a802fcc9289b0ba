#!/usr/bin/env bash
# Drives the effect slots' knobs, menus and modulation popup with real X input on a running
# `tarvello5 gui` (xdotool on Xvfb; a BUILD_DIR with bin/tarvello5.exe runs under Wine) and checks
# what the host saw: the parameter events and gestures the tool prints.
#
#   scripts/gui-panels-test.sh BUILD_DIR     (needs DISPLAY)
#
# Frames can take half a second on a loaded machine, so every press is held and every move is
# followed by a wait for the host's output rather than a fixed frame time.
set -u

build=$(cd "${1:?usage: gui-panels-test.sh BUILD_DIR}" && pwd) || exit 2
if [[ -x $build/bin/tarvello5 ]]; then
    tool=("$build/bin/tarvello5")
elif [[ -f $build/bin/tarvello5.exe ]]; then
    export WINEDEBUG=-all
    export WINEPREFIX=${WINEPREFIX:-/tmp/wp-gui-input}
    wineserver -p5
    tool=(wine "$build/bin/tarvello5.exe")
else
    echo "no tarvello5 or tarvello5.exe in $build/bin" >&2
    exit 2
fi
[[ -n ${DISPLAY:-} ]] || { echo "gui-panels-test.sh needs a DISPLAY" >&2; exit 2; }

work=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAIL $1"
    tr -d '\r' <"$work/out" | sed 's/^/     | /' | tail -n 20
}
check() { if "${@:2}"; then pass "$1"; else fail "$1"; fi; }
out() { tr -d '\r' <"$work/out"; }

# waitfor PATTERN SECONDS: until the tool's output has a line matching PATTERN.
waitfor() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        out | grep -q -E "$1" && return 0
        kill -0 "$pid" 2>/dev/null || { out | grep -q -E "$1"; return; }
        sleep 0.2
    done
    return 1
}

start() {
    : >"$work/out"
    "${tool[@]}" gui "$@" >"$work/out" 2>&1 &
    pid=$!
    waitfor '^editor: ' 300 || return 1
    local wid
    wid=$(xdotool search --sync --onlyvisible --name '^Tarvello5 - ' | head -n 1) || return 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    ox=$X
    oy=$Y
    sleep 1
}

stop() {
    xdotool mousemove $((ox + 640)) $((oy + 600))
    sleep 0.5
    xdotool key ctrl+q
    waitfor '^state: .*' 120 || true
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}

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

# Slot 1 (x 20, width 148) of the 1280 x 800 canvas: its type selector at y 742-764, level knob
# at (63.5, 705); with a "Filter" its four knobs sit in two rows, Cutoff at (59, 518).
if start; then
    # The types menu opens upward from the selector, 19 units a row: "Filter" is row 8.
    at 84 753
    press 1
    sleep 2
    at 60 590
    press 1
    check "slot 1's type menu sets Filter (param 3 = 8/32)" waitfor '^param 3 value 0.25$' 60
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

    # Double-click: back to the default, one complete edit. ImGui times a double-click between
    # frames, so on a slow frame the two clicks can fall too far apart: up to three tries.
    at 59 518
    for attempt in 1 2 3; do
        xdotool click --repeat 2 --delay 30 1
        sleep 2
        v=$(lastValue 18)
        python3 -c "import sys; sys.exit(not $v < 0.01)" && break
    done
    check "a double-click resets the knob to its default (0)" python3 -c "import sys; sys.exit(not $v < 0.01)"

    # Right-click: the source popup of nine modulators under the pointer; "LFO 2" is its eighth item.
    at 59 518
    press 3
    sleep 2
    at 100 686
    press 1
    check 'picking "LFO 2" sets the modulation source (param 20 = 7/8)' waitfor '^param 20 value 0.875$' 60
    check "a new source starts at +25 % depth (param 19 = 0.625)" waitfor '^param 19 value 0.625$' 30

    # A right-drag downwards past the middle: a negative depth.
    at 59 518
    drag 3 60
    waitfor '^param 19 gesture end' 30
    sleep 1
    v=$(lastValue 19)
    check "a downward right-drag sets a negative depth (param 19 = $v < 0.5)" \
        python3 -c "import sys; sys.exit(not $v < 0.5)"
    stop
else
    fail "the editor opens"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
