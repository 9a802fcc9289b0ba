# Shared by the editor checks (gui-input-test.sh, gui-panels-test.sh, gui-screenshot-test.sh); sourced with the
# checker's name in $checker and BUILD_DIR as $1. Finds the tool of the build (native, or the
# Windows one under Wine), keeps the tool's output in $work/out and counts passes and failures.

build=$(cd "${1:?usage: $checker BUILD_DIR}" && pwd) || exit 2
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
[[ -n ${DISPLAY:-} ]] || { echo "$checker needs a DISPLAY" >&2; exit 2; }

work=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0

# out: the tool's output so far, without the carriage returns of the Windows build.
out() { tr -d '\r' <"$work/out"; }
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAIL $1"
    out | sed 's/^/     | /' | tail -n 20
}
check() { if "${@:2}"; then pass "$1"; else fail "$1"; fi; }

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

# Starts the tool and finds its window ($wid) and where the editor's canvas is on the screen
# (origin in $ox, $oy).
start() {
    : >"$work/out"
    "${tool[@]}" gui "$@" >"$work/out" 2>&1 &
    pid=$!
    waitfor '^editor: ' 300 || return 1
    wid=$(xdotool search --sync --onlyvisible --name '^Tarvello5 - ' | head -n 1) || return 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The host window's X window is its client area, natively and under Wine alike.
    ox=$X
    oy=$Y
    sleep 1
}

# The tool closes on Ctrl+Q (a host shortcut) and prints the plug-in's state. A key that lands in
# a slow frame's gap can be missed: asked again, up to three times; a tool that still runs after
# that is ended.
stop() {
    xdotool mousemove $((ox + 640)) $((oy + 600))
    sleep 0.5
    local attempt deadline
    for attempt in 1 2 3; do
        xdotool key ctrl+q
        deadline=$((SECONDS + 60))
        while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do sleep 0.3; done
        kill -0 "$pid" 2>/dev/null || break
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}
