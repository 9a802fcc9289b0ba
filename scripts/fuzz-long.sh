#!/usr/bin/env bash
# The long fuzzing mode: every target for MINUTES minutes each, one after the other, growing
# a corpus kept in build/fuzz/long between runs. Ends with the executions per target; exits
# non-zero on any crash or broken check (the input is kept in build/fuzz/long/artifacts).
#
#   scripts/fuzz-long.sh MINUTES [TARGET...]
#   FUZZ_RUNS=N scripts/fuzz-long.sh MINUTES ...   (a target also stops after N executions)
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
    echo "usage: scripts/fuzz-long.sh MINUTES [fuzz_state_chunk fuzz_preset_file fuzz_settings_text fuzz_plugin]" >&2
    exit 2
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
minutes=$1
shift
targets="$*"
FUZZ_SECONDS=$((minutes * 60)) FUZZ_WORK=$TRVL_BUILD/fuzz/long FUZZ_KEEP=1 \
    FUZZ_TARGETS=${targets:-fuzz_state_chunk fuzz_preset_file fuzz_settings_text fuzz_plugin} \
    exec "$TRVL_ROOT/scripts/run-fuzzers.sh"
