#!/usr/bin/env bash
# Drives the editor with real X input, as a user would: `tarvello5 gui` opens it in the tool's
# own window and xdotool moves, clicks and types on the display (Wine's windows are X windows
# too, so the Windows build is driven the same way). What the host saw - parameter events,
# gestures, its own shortcuts, the plug-in's state - comes from the tool's output.
#
#   scripts/gui-input-test.sh BUILD_DIR     (needs DISPLAY; a BUILD_DIR with bin/tarvello5.exe runs under Wine)
#
# Ends with "N passed, M failed" and exits non-zero on a failure.
set -u

build=$(cd "${1:?usage: gui-input-test.sh BUILD_DIR}" && pwd) || exit 2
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
[[ -n ${DISPLAY:-} ]] || { echo "gui-input-test.sh needs a DISPLAY" >&2; exit 2; }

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
    sed 's/^/     | /' "$work/out" | tr -d '\r' | tail -n 20
}

# waitfor PATTERN SECONDS: until the tool's output has a line matching PATTERN.
waitfor() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        tr -d '\r' <"$work/out" | grep -q -E "$1" && return 0
        kill -0 "$pid" 2>/dev/null || { tr -d '\r' <"$work/out" | grep -q -E "$1"; return; }
        sleep 0.2
    done
    return 1
}

# Starts the tool and finds where the editor's canvas is on the screen (origin in $ox, $oy).
start() {
    : >"$work/out"
    "${tool[@]}" gui "$@" >"$work/out" 2>&1 &
    pid=$!
    waitfor '^editor: ' 300 || return 1
    local wid
    wid=$(xdotool search --sync --onlyvisible --name '^Tarvello5 - ' | head -n 1) || return 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The host window's X window is its client area, natively and under Wine alike.
    ox=$X
    oy=$Y
    sleep 1
}

# The tool closes on Ctrl+Q (a host shortcut) and prints the plug-in's state.
stop() {
    xdotool mousemove $((ox + 640)) $((oy + 600))
    xdotool key ctrl+q
    if ! waitfor '^state: ' 120; then
        kill "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    pid=
}

# at X Y: moves the pointer to a point of the 1280 x 800 layout canvas.
at() { xdotool mousemove $((ox + $1)) $((oy + $2)); sleep 0.3; }

# ---- host shortcuts pass through the editor while no text field is active -----------------
if start; then
    at 640 600
    xdotool key space
    if waitfor '^transport stopped' 60; then pass "Space over the editor reaches the host"; else fail "Space over the editor reaches the host"; fi
    xdotool key space
    if waitfor '^transport playing' 60; then pass "the host's shortcut again"; else fail "the host's shortcut again"; fi
    stop
    if grep -q '^state: preset "Empty Preset", factory row -1, bypass off' "$work/out"; then
        pass "Ctrl+Q closes the host, the state is untouched"
    else
        fail "Ctrl+Q closes the host, the state is untouched"
    fi
else
    fail "the editor opens"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
