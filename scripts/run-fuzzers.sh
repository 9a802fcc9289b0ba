#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz, writes their seed
# corpora and runs each for a short while. Exits non-zero when any target crashes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
TARGETS=(fuzz_state_chunk fuzz_preset_file fuzz_settings_text)
dir=$TRVL_BUILD/fuzz

if [ ! -f "$dir/build.ninja" ]; then
    log "configuring fuzz"
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$TRVL_ROOT" -B "$dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRVL_FUZZ=ON -DTRVL_BENCH=OFF >/dev/null
fi
log "building fuzz targets"
cmake --build "$dir" -j "$JOBS" --target "${TARGETS[@]}" fuzz_seeds

work=$dir/fuzz-run
rm -rf "$work"
mkdir -p "$work"
"$dir/bin/fuzz_seeds" "$work/seeds"

status=0
for target in "${TARGETS[@]}"; do
    corpus=$work/corpus/${target#fuzz_}
    mkdir -p "$corpus" "$work/artifacts"
    log "$target for ${SECONDS_PER_TARGET}s"
    # New inputs go to the first folder; the seeds stay as they were written.
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/bin/$target" -max_total_time="$SECONDS_PER_TARGET" -max_len=16384 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
        "$corpus" "$work/seeds/${target#fuzz_}" >"$work/$target.log" 2>&1; then
        log "$target FAILED, log: $work/$target.log"
        tail -n 40 "$work/$target.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units|^Done' "$work/$target.log" >&2 || true
    fi
done
exit $status
