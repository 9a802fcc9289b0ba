#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz, writes their seed
# corpora and runs each for a while (FUZZ_SECONDS, 20 by default). Exits non-zero when any
# target crashes or breaks one of its checks. scripts/fuzz-long.sh runs the same for minutes.
#
#   FUZZ_SECONDS   seconds per target
#   FUZZ_WORK      working folder (default build/fuzz/fuzz-run, emptied first)
#   FUZZ_KEEP=1    keep the corpora found so far in FUZZ_WORK instead of starting afresh
#   FUZZ_TARGETS   the targets to run (default: all four)
#   FUZZ_RUNS      stop a target after this many executions, if that comes before its time
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
read -r -a TARGETS <<<"${FUZZ_TARGETS:-fuzz_state_chunk fuzz_preset_file fuzz_settings_text fuzz_plugin}"
dir=$TRVL_BUILD/fuzz

vst3sdk_dir || exit 1
configure_targets fuzz "${TARGETS[*]} fuzz_seeds" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRVL_FUZZ=ON -DTRVL_BENCH=OFF \
    -DTRVL_VST3_SDK="$TRVL_VST3_SDK" || exit 1

work=${FUZZ_WORK:-$dir/fuzz-run}
[ "${FUZZ_KEEP:-0}" = 1 ] || rm -rf "$work"
mkdir -p "$work"
rm -rf "$work/seeds"
"$dir/bin/fuzz_seeds" "$work/seeds"

status=0
summary=()
for target in "${TARGETS[@]}"; do
    name=${target#fuzz_}
    corpus=$work/corpus/$name
    mkdir -p "$corpus" "$work/artifacts"
    log "$target for ${SECONDS_PER_TARGET}s"
    # New inputs go to the first folder; the seeds stay as they were written.
    result=ok
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/bin/$target" -max_total_time="$SECONDS_PER_TARGET" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} \
        -max_len=16384 -rss_limit_mb=2048 \
        -timeout=30 -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
        "$corpus" "$work/seeds/$name" >"$work/$target.log" 2>&1; then
        log "$target FAILED, log: $work/$target.log"
        tail -n 40 "$work/$target.log" >&2
        status=1
        result=FAILED
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
    summary+=("$(printf '%-20s %12s runs in %ss, %s' "$target" "${runs:-?}" "$SECONDS_PER_TARGET" "$result")")
done
printf '%s\n' "${summary[@]}" >&2
exit $status
