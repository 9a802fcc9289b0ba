#!/usr/bin/env bash
# All tests: native release and ASan+UBSan builds, the Windows build under Wine on Xvfb,
# the command-line host on both, Steinberg's VST3 validator on both, an Ardour render through
# the VST3 module, the stress host (under the real-time guard natively, under ThreadSanitizer,
# ASan and Wine), and a short run of the fuzzers when clang is present.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages || exit 1
install_packages "${TRVL_DAW_PACKAGES[@]}" || exit 1
build_linux || exit 1
build_asan || exit 1
build_windows || exit 1
# Steinberg's validator, built from the same SDK for both targets.
validator_linux=$("$TRVL_ROOT/scripts/vst3sdk.sh" validator linux) || exit 1
validator_windows=$("$TRVL_ROOT/scripts/vst3sdk.sh" validator windows) || exit 1
have_clang=0
command -v clang++ >/dev/null && have_clang=1
[ $have_clang -eq 1 ] && { build_tsan || exit 1; }

passed=0
failed=0
failures=()
trap stop_display_and_wine EXIT

# run_ctest NAME DIR [ctest args]: adds the suite's test counts to the totals.
run_ctest() {
    local name=$1 dir=$2
    shift 2
    log "ctest: $name"
    local out
    out=$(cd "$dir" && ctest --output-on-failure --timeout 900 -j 2 "$@" 2>&1)
    local rc=$?
    printf '%s\n' "$out" | tail -n 40
    local line total bad
    line=$(printf '%s\n' "$out" | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
    if [ -n "$line" ]; then
        bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
        [ "$bad" -gt 0 ] && failures+=("$name")
    else
        failed=$((failed + 1))
        failures+=("$name (no result)")
    fi
    [ $rc -ne 0 ] && [ -z "$line" ] && return 1
    return 0
}

# run_check NAME COMMAND...: one pass or one failure.
run_check() {
    local name=$1
    shift
    log "check: $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures+=("$name")
    fi
}

# The host tools of both builds write the same audio into the same WAV files, byte for byte.
same_wav_on_both_targets() {
    local dir bits rc=0
    dir=$(mktemp -d)
    for bits in 16 24 32; do
        "$TRVL_BUILD/linux/bin/tarvello5" render --bits "$bits" --preset "PITCH Sweet Major" \
            "$dir/linux$bits.wav" >/dev/null || rc=1
        "$TRVL_ROOT/scripts/wine-exec.sh" "$TRVL_BUILD/windows/bin/tarvello5.exe" render --bits "$bits" \
            --preset "PITCH Sweet Major" "Z:$dir/windows$bits.wav" >/dev/null || rc=1
        cmp "$dir/linux$bits.wav" "$dir/windows$bits.wav" || rc=1
    done
    rm -rf "$dir"
    return $rc
}

# The editor tests open real windows: everything from here on runs on one Xvfb display.
start_display_and_wine
run_ctest linux "$TRVL_BUILD/linux"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    run_ctest asan "$TRVL_BUILD/asan" -L 'unit|host|stress'
if [ $have_clang -eq 1 ]; then
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66} \
        run_check "stress-tsan" "$TRVL_BUILD/tsan/bin/stress_host"
fi
run_check tool-linux "$TRVL_ROOT/scripts/tool-smoke.sh" "$TRVL_BUILD/linux"
run_check vst3-validator-linux "$TRVL_ROOT/scripts/run-vst3-validator.sh" "$validator_linux" \
    "$TRVL_BUILD/linux/bin/Tarvello5.vst3"
run_check vst3-ardour "$TRVL_ROOT/tests/daw/ardour-vst3-render.sh" "$TRVL_BUILD/linux"

run_ctest windows "$TRVL_BUILD/windows"
run_check tool-windows "$TRVL_ROOT/scripts/tool-smoke.sh" "$TRVL_BUILD/windows"
# Under Wine, from the bundle's folder (Windows paths of the validator).
run_check vst3-validator-windows bash -c 'cd "$1" && "$2" "$3" Tarvello5.vst3 wine' _ \
    "$TRVL_BUILD/windows/bin" "$TRVL_ROOT/scripts/run-vst3-validator.sh" "$validator_windows"
run_check wav-both-targets same_wav_on_both_targets
run_check gui-input-linux "$TRVL_ROOT/scripts/gui-input-test.sh" "$TRVL_BUILD/linux"
run_check gui-input-windows "$TRVL_ROOT/scripts/gui-input-test.sh" "$TRVL_BUILD/windows"
run_check gui-panels-linux "$TRVL_ROOT/scripts/gui-panels-test.sh" "$TRVL_BUILD/linux"
run_check gui-panels-windows "$TRVL_ROOT/scripts/gui-panels-test.sh" "$TRVL_BUILD/windows"
run_check gui-screenshot-linux "$TRVL_ROOT/scripts/gui-screenshot-test.sh" "$TRVL_BUILD/linux"
run_check gui-screenshot-windows "$TRVL_ROOT/scripts/gui-screenshot-test.sh" "$TRVL_BUILD/windows"
run_check gui-dialogs-linux "$TRVL_ROOT/scripts/gui-dialogs-linux-test.sh" "$TRVL_BUILD/linux"

if [ $have_clang -eq 1 ] && [ -x "$TRVL_ROOT/scripts/run-fuzzers.sh" ]; then
    run_check fuzzers "$TRVL_ROOT/scripts/run-fuzzers.sh"
fi

[ ${#failures[@]} -gt 0 ] && echo "failing: ${failures[*]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
