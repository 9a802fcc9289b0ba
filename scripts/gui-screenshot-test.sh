#!/usr/bin/env bash
# Looks at what the editor draws, through the command-line host's screenshot mode: the layout's
# colours and the header's texts at scale 1 and 1.5, a modulated knob's ring in its modulator's
# colour, the output meter following a tone and holding its peak, and a sequencer's playhead
# moving while the transport plays. Regions are compared with the painted colours within a
# tolerance (tests/gui/screenshot_regions.py), never whole pictures.
#
#   scripts/gui-screenshot-test.sh BUILD_DIR     (needs DISPLAY; a BUILD_DIR with bin/tarvello5.exe runs under Wine)
#
# Frames can come seconds apart on a loaded machine: the timed shots are judged by the audio time
# each frame was drawn at, which the tool prints.
set -u

checker=gui-screenshot-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui-test-common.sh"
regions=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/gui" && pwd)/screenshot_regions.py

# path FILE: FILE as the tool names it (a Windows path under Wine).
path() { if [[ ${tool[0]} == wine ]]; then echo "Z:$1"; else echo "$1"; fi; }
# gui ARGS...: runs the tool's editor mode to its end, output in $work/out.
gui() { "${tool[@]}" gui "$@" >"$work/out" 2>&1; }
# regions CHECK ARGS...: one check of the picture checker, its lines indented under ours.
judge() {
    local name=$1 result
    shift
    result=$(python3 "$regions" "$@" 2>&1)
    if [[ $? -eq 0 ]]; then pass "$name"; else fail "$name"; fi
    sed 's/^/     /' <<<"$result"
}
# shots: "BEFORE,SECONDS:BMP" for each timed screenshot the tool wrote, in order: the audio times
# of the frame and of the frame before it.
shots() {
    out | sed -n -E 's/^screenshot [0-9]+ at ([0-9.]+) s of audio, the frame before at ([0-9.]+) s: .* -> (.*\.bmp) and .*$/\2,\1:\3/p' |
        sed 's/:Z:/:/' | tr '\\' /
}

# ---- the layout at both scales ------------------------------------------------------------
for scale in 1 1.5; do
    if gui --scale "$scale" --screenshot "$(path "$work/layout-$scale.png")" --frame 20; then
        judge "layout colours and header texts at scale $scale" layout "$work/layout-$scale.bmp" "$scale"
    else
        fail "a screenshot at scale $scale"
    fi
done

# ---- modulation rings ---------------------------------------------------------------------
# A state with slot 1 a Filter: Cutoff (18) swept upwards by SEQ 3 (source 2/8), Resonance (21)
# downwards by ENV 1 (source 4/8).
if "${tool[@]}" state save "$(path "$work/fresh.trvl")" >/dev/null; then
    python3 - "$work/fresh.trvl" "$work/mod.trvl" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
(n,) = struct.unpack_from("<I", data, 8)
for param, value in {3: 0.25, 18: 0.5, 19: 1.0, 20: 2 / 8, 21: 0.5, 22: 0.0, 23: 4 / 8}.items():
    struct.pack_into("<f", data, 16 + n + 4 * param, value)
open(sys.argv[2], "wb").write(data)
PY
    if gui --preset "$(path "$work/mod.trvl")" --screenshot "$(path "$work/mod.png")" --frame 20; then
        judge "Cutoff's ring in SEQ 3's pink" ring "$work/mod.bmp" 59 518 28 ff5fa8 7cf29a
        judge "Resonance's ring in ENV 1's green" ring "$work/mod.bmp" 128 518 28 7cf29a ff5fa8
    else
        fail "a screenshot with modulated knobs"
    fi
    if gui --screenshot "$(path "$work/plain.png")" --frame 20; then
        # Without modulation no knob of slot 1 has a ring.
        judge "no ring without modulation" noring "$work/plain.bmp" 59 518 28 ff5fa8 7cf29a 6fb7ff
    fi
else
    fail "the tool saves a fresh state"
fi

# ---- the output meter ---------------------------------------------------------------------
# A 1 kHz tone at -4 dBFS for 0.3 s at the start of every 6 s, silence between: the bars rise to
# segment 16 (-4.8 .. -3.6 dB), the peak stays there after the tone, and all goes dark at rest.
# The shots come a little after the tone, in the hold, and late in the silence of three periods.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
rate, period, burst, amplitude = 48000, 6.0, 0.3, 10 ** (-4 / 20)
frames = bytearray()
for i in range(int(rate * period)):
    v = amplitude * math.sin(2 * math.pi * 1000 * i / rate) if i < burst * rate else 0.0
    frames += struct.pack("<hh", round(v * 32767), round(v * 32767))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(frames))
PY
if gui --input "$(path "$work/tone.wav")" --screenshot "$(path "$work/meter.png")" \
    --at 6.15,6.75,10.5,12.15,12.75,16.5,18.15,18.75,22.5; then
    mapfile -t taken < <(shots)
    judge "the meter follows the tone, holds its peak and rests in silence" meter "${taken[@]}" \
        --period 6 --burst 0.3 --segment 16
else
    fail "timed screenshots of the meter"
fi

# ---- a sequencer's playhead ---------------------------------------------------------------
# Sequencer 1 steps in sixteenths at 120 BPM: 250 ms are two steps. Should a slow machine draw
# the second frame a whole pattern later, the playhead is back where it was: asked again.
for attempt in 1 2 3; do
    gui --screenshot "$(path "$work/play.png")" --at 4,4.25 || continue
    mapfile -t taken < <(shots)
    ((${#taken[@]} == 2)) || continue
    first=${taken[0]%%:*} second=${taken[1]%%:*}
    name="the playhead moves between frames 250 ms apart (${first#*,} s, ${second#*,} s)"
    if python3 "$regions" playhead "${taken[0]#*:}" "${taken[1]#*:}" >"$work/judged" 2>&1; then
        pass "$name"
        break
    elif ((attempt == 3)); then
        fail "$name"
    fi
done
sed 's/^/     /' "$work/judged" 2>/dev/null

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
