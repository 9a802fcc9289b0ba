#!/usr/bin/env bash
# run-vst3-validator.sh VALIDATOR BUNDLE [wine]: Steinberg's validator on the bundle, plain and
# extended (-e). Fails on a failed test or any error line.
set -uo pipefail
validator=$1
bundle=$2
runner=()
[ "${3:-}" = wine ] && runner=(wine)
status=0
for mode in "" "-e"; do
    out=$("${runner[@]}" "$validator" $mode "$bundle" 2>&1)
    rc=$?
    result=$(printf '%s\n' "$out" | tr -d '\r' | grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' | tail -n 1)
    echo "validator ${mode:-(plain)}: ${result:-no result} (exit $rc)"
    if [ $rc -ne 0 ] || [ -z "$result" ] || ! grep -q ' 0 tests failed' <<<"$result" ||
        printf '%s\n' "$out" | grep -q 'ERROR'; then
        printf '%s\n' "$out" | grep -E 'ERROR|FAILED|failed' | head -n 40
        status=1
    fi
done
exit $status
