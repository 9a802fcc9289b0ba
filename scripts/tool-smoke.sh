#!/usr/bin/env bash
# Smoke test of the tarvello5 host tool against the module built beside it.
#
#   scripts/tool-smoke.sh [BUILD_DIR]      (default: build/tool under the repository)
#
# A BUILD_DIR holding bin/tarvello5.exe is run under Wine (WINEPREFIX defaults to a
# throw-away prefix in /tmp). Ends with "N passed, M failed" and exits non-zero on a failure.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/tool}
build=$(cd "$build" && pwd) || { echo "no build folder $1" >&2; exit 2; }

if [[ -x $build/bin/tarvello5 ]]; then
    tool=("$build/bin/tarvello5")
    hostpath() { printf '%s' "$1"; }
elif [[ -f $build/bin/tarvello5.exe ]]; then
    export WINEDEBUG=-all
    export WINEPREFIX=${WINEPREFIX:-/tmp/wp-tool-smoke}
    # One server for the whole run; it leaves by itself a few seconds after the last client.
    wineserver -p5
    tool=(wine "$build/bin/tarvello5.exe")
    hostpath() { printf 'Z:%s' "$1"; }
else
    echo "no tarvello5 or tarvello5.exe in $build/bin" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME EXPECTED_CODE COMMAND...: runs the tool, keeps its output in $work/out and $work/err.
check() {
    local name=$1 expected=$2
    shift 2
    "${tool[@]}" "$@" >"$work/out" 2>"$work/err"
    local code=$?
    if [[ $code -eq $expected ]]; then
        passed=$((passed + 1))
        echo "ok    $name"
        return 0
    fi
    failed=$((failed + 1))
    echo "FAIL  $name: exit code $code, expected $expected"
    sed 's/^/      /' "$work/err" | head -20
    return 1
}

expect() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok    $name"
    else
        failed=$((failed + 1))
        echo "FAIL  $name"
    fi
}

nonEmptyWav() { [[ -s $1 ]] && [[ $(stat -c %s "$1") -gt 44 ]] && [[ $(head -c 4 "$1") == RIFF ]]; }

check "help" 0 --help
check "no command is a usage error" 2
check "unknown command" 2 frobnicate
check "info --help" 0 info --help
check "render --help" 0 render --help
check "bench --help" 0 bench --help

check "info" 0 info
expect "info lists 138 parameters" grep -q "^parameters: 138" "$work/out"
expect "info lists the bypass parameter" grep -Eq "^ +137 +5000 +Bypass " "$work/out"
expect "info lists the note port" grep -q '"FX switches"' "$work/out"
check "info with a missing module fails" 1 info "$(hostpath "$work/none.clap")"

out1=$work/default.wav
check "render the default input" 0 render "$(hostpath "$out1")"
expect "render wrote a WAV file" nonEmptyWav "$out1"
expect "render printed a summary" grep -q "frames at 48000 Hz, peak .* dBFS ->" "$work/out"

out2=$work/second.wav
check "render a file with settings" 0 render --tempo 97 --block 300 --bits 24 --set 3=0.0625 --set 5000=0 \
    "$(hostpath "$out1")" "$(hostpath "$out2")"
expect "the second render wrote a WAV file" nonEmptyWav "$out2"

check "unknown option is a usage error" 2 render --frobnicate "$(hostpath "$work/x.wav")"
check "a bad number is a usage error" 2 render --tempo fast "$(hostpath "$work/x.wav")"
check "an unknown parameter id is a usage error" 2 render --set 4242=1 "$(hostpath "$work/x.wav")"
check "--preset is not available yet" 2 render --preset 1 "$(hostpath "$work/x.wav")"
expect "--preset says so" grep -q "not available yet" "$work/err"
check "a missing input file fails" 1 render "$(hostpath "$work/none.wav")" "$(hostpath "$work/x.wav")"

check "bench, short" 0 bench --seconds 0.05 --instances 2
expect "bench reports the real-time factor" grep -q "^slot types 25-30 " "$work/out"
expect "bench reports memory per instance" grep -q "^memory: .* per active instance" "$work/out"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
