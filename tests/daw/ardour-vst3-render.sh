#!/usr/bin/env bash
# ardour-vst3-render.sh BUILD_DIR: Ardour renders a tone through BUILD_DIR's Tarvello5.vst3
# headless (Lua session tool, dummy back-end); the result must be non-silent, differ from the
# dry tone, and match the CLAP module's render of the same preset over the same input (the
# tarvello5 tool over the same tone, written by make_tone.py).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
preset=${TRVL_ARDOUR_PRESET:-AMP 3-band Limiter}
lib=/usr/lib/ardour7
lua=$(command -v ardour7-lua || true)
[ -n "$lua" ] && [ -x "$lib/ardour-vst3-scanner" ] || {
    echo "Ardour 7 is not installed"
    exit 1
}

work=$(mktemp -d /tmp/trvl-ardour.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home # Ardour's caches and settings stay in here
mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/export" "$HOME/.config/ardour7/scripts" "$work/out"
ln -s "$build/bin/Tarvello5.vst3" "$HOME/.vst3/Tarvello5.vst3"
cp "$here/float-wav.format" "$here/float-wav.preset" "$HOME/.config/ardour7/export/"
cp "$here/trvl_tone.lua" "$HOME/.config/ardour7/scripts/"

# Ardour's session tool does not scan: index the bundle first.
LD_LIBRARY_PATH=$lib "$lib/ardour-vst3-scanner" -q -f "$HOME/.vst3/Tarvello5.vst3" || {
    echo "the VST3 scanner refused the bundle"
    exit 1
}
TRVL_SESSION_DIR=$work/session TRVL_OUT_DIR=$work/out TRVL_PRESET_NAME=$preset \
    TRVL_EXPORT_PRESET=$(sed -n 's/.*ExportPreset id="\([^"]*\)".*/\1/p' "$here/float-wav.preset") TRVL_SECONDS=4 \
    timeout 300 "$lua" "$here/ardour_render.lua" >"$work/ardour.log" 2>&1
rc=$?
# Ardour 7.3's session tool may crash while it exits after an export (its heap is damaged by
# then, with or without plug-ins): what counts is a finished export. The comparisons below
# check that the file is whole.
if ! grep -q '^rendered' "$work/ardour.log" || [ ! -f "$work/out/wet.wav" ]; then
    echo "Ardour render failed (exit $rc):"
    grep -v 'Ignored format' "$work/ardour.log" | tail -n 20
    exit 1
fi

python3 "$here/make_tone.py" "$work/out/dry.wav" --freq 440 --db -12 --rate 48000 --seconds 4 || exit 1
"$build/bin/tarvello5" render --preset "$preset" --block 1024 --bits 32 "$work/out/dry.wav" "$work/out/clap.wav" >/dev/null || exit 1
status=0
echo "VST3 in Ardour against the dry tone:"
python3 "$here/compare_wav.py" "$work/out/wet.wav" "$work/out/dry.wav" --different --rms-tolerance 0.2 || status=1
# The first quarter second is left out: the plug-in ran (transport stopped) before the export,
# so its limiters start from another state. Ardour's song position is counted in ticks of
# 1/1920 beat, so step boundaries may fall a few samples apart: a small tolerance.
echo "VST3 in Ardour against the CLAP module (tarvello5 render):"
python3 "$here/compare_wav.py" "$work/out/wet.wav" "$work/out/clap.wav" --skip 0.25 --tolerance 0.02 \
    --rms-tolerance 0.01 || status=1
exit $status
