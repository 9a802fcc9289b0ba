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
    # Windows text output ends its lines in CR LF.
    sed -i 's/\r$//' "$work/out" "$work/err"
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

# Chunk CRCs, the zlib stream (Adler-32 included) and the pixel count of an 8-bit palette PNG.
pngValid() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
at, idat, header = 8, b"", None
while at < len(data):
    (length,) = struct.unpack(">I", data[at:at + 4])
    kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
    assert zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
    if kind == b"IHDR": header = struct.unpack(">IIBBBBB", body)
    if kind == b"IDAT": idat += body
    at += 12 + length
width, height, depth, colour = header[:4]
assert depth == 8 and colour == 3 and kind == b"IEND"
assert len(zlib.decompress(idat)) == (width + 1) * height
PY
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

# 16- and 24-bit files hold the float render rounded to nearest (ties to even) and clipped, in a
# plain PCM layout: the same integers and bytes whichever build writes them.
overs=$work/overs.wav
python3 - "$overs" <<'PY'
import struct, sys
ramp = [(-1.6 + 3.2 * i / 4799) for i in range(4800)]
tiny = [k / 16 / 8388608 for k in range(-64, 64)]
frames = [(v, -0.5 * v) for v in ramp + tiny * 10]
data = b"".join(struct.pack("<ff", a, b) for a, b in frames)
fmt = struct.pack("<HHIIHHH", 3, 2, 48000, 48000 * 8, 8, 32, 0)
body = (b"WAVE" + b"fmt " + struct.pack("<I", 18) + fmt + b"fact" + struct.pack("<II", 4, len(frames))
        + b"data" + struct.pack("<I", len(data)) + data)
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
for bits in 32 24 16; do
    check "render --bits $bits of overs and tiny values" 0 render --bits $bits "$(hostpath "$overs")" \
        "$(hostpath "$work/overs$bits.wav")"
done
# pcmMatches FLOAT_WAV PCM_WAV BITS: the layout is RIFF, a 16-byte PCM fmt chunk, then data.
pcmMatches() {
    python3 - "$@" <<'PY'
import struct, sys
def chunks(path):
    d = open(path, "rb").read()
    assert d[:4] == b"RIFF" and d[8:12] == b"WAVE" and struct.unpack("<I", d[4:8])[0] == len(d) - 8
    at, found = 12, []
    while at + 8 <= len(d):
        kind, size = d[at:at + 4], struct.unpack("<I", d[at + 4:at + 8])[0]
        found.append((kind, d[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return found
floats = dict(chunks(sys.argv[1]))[b"data"]
x = struct.unpack("<%df" % (len(floats) // 4), floats)
bits = int(sys.argv[3])
pcm = chunks(sys.argv[2])
assert [k for k, _ in pcm] == [b"fmt ", b"data"]
assert struct.unpack("<HHIIHH", pcm[0][1]) == (1, 2, 48000, 48000 * 2 * bits // 8, 2 * bits // 8, bits)
raw, n = pcm[1][1], bits // 8
got = [int.from_bytes(raw[i:i + n], "little", signed=True) for i in range(0, len(raw), n)]
scale = 2 ** (bits - 1)
want = [max(-scale, min(scale - 1, round(v * scale))) for v in x]
assert got == want, [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if g != w][:5]
PY
}
expect "24-bit samples are the float render rounded and clipped" pcmMatches "$work/overs32.wav" "$work/overs24.wav" 24
expect "16-bit samples are the float render rounded and clipped" pcmMatches "$work/overs32.wav" "$work/overs16.wav" 16

check "unknown option is a usage error" 2 render --frobnicate "$(hostpath "$work/x.wav")"
check "a bad number is a usage error" 2 render --tempo fast "$(hostpath "$work/x.wav")"
check "an unknown parameter id is a usage error" 2 render --set 4242=1 "$(hostpath "$work/x.wav")"
check "a missing input file fails" 1 render "$(hostpath "$work/none.wav")" "$(hostpath "$work/x.wav")"

# ---- presets ----------------------------------------------------------------------------
check "presets --help" 0 presets --help
check "preset --help" 0 preset --help
check "state --help" 0 state --help
check "presets lists the factory bank" 0 presets
expect "presets lists 269 rows" test "$(wc -l <"$work/out")" -eq 269
expect "presets shows row, category and name" grep -Eq "^003 AMP +AMP AMove$" "$work/out"

byRow=$work/row3.wav
byName=$work/amove.wav
check "render --preset 3" 0 render --preset 3 "$(hostpath "$byRow")"
expect "render names the preset it loaded" grep -q '^preset "AMP AMove" from factory row 3' "$work/out"
check "render --preset \"AMP AMove\"" 0 render --preset "AMP AMove" "$(hostpath "$byName")"
check "render --preset is case-blind when unique" 0 render --preset "amp amove" "$(hostpath "$work/x.wav")"
# Renders of one length from one writer: the headers (which may hold a time stamp) are
# shorter than 100 bytes and the samples are the rest.
sameSamples() {
    local size
    size=$(stat -c %s "$1")
    [[ $size -eq $(stat -c %s "$2") ]] && cmp -s <(tail -c $((size - 100)) "$1") <(tail -c $((size - 100)) "$2")
}
expect "row 3 and its name render the same" sameSamples "$byRow" "$byName"
expect "a preset changes the sound" bash -c '! cmp -s <(tail -c 1000000 "$1") <(tail -c 1000000 "$2")' _ "$byRow" "$out1"
check "an unknown preset name is a usage error" 2 render --preset "AMove" "$(hostpath "$work/x.wav")"
expect "it lists close names" grep -q '"AMP AMove"' "$work/err"
check "a row past the bank is a usage error" 2 render --preset 269 "$(hostpath "$work/x.wav")"

state=$work/amove.trvl
check "state save --preset" 0 state save --preset "AMP AMove" "$(hostpath "$state")"
expect "the state starts with TRVL" test "$(head -c 4 "$state")" = TRVL
check "state load" 0 state load "$(hostpath "$state")"
expect "state load names the preset" grep -q '^loaded "AMP AMove" from .* (factory row 3)' "$work/out"
check "render --preset with a state file" 0 render --preset "$(hostpath "$state")" "$(hostpath "$work/fromstate.wav")"
expect "the state renders as the factory row" sameSamples "$byRow" "$work/fromstate.wav"

fxp=$work/amove.fxp
check "preset convert of a saved state" 0 preset convert "$(hostpath "$state")" "$(hostpath "$fxp")"
expect "the program file has 4524 bytes" test "$(stat -c %s "$fxp")" -eq 4524
check "preset info of the program file" 0 preset info "$(hostpath "$fxp")"
expect "preset info tells the container" grep -q "^container: FxCk" "$work/out"
expect "preset info names the program" grep -q '^  0 "AMP AMove"' "$work/out"
expect "preset info lists changed values" grep -Eq "^ +3 +FX1 Type +0 -> 0.03125$" "$work/out"
check "preset info of the state" 0 preset info "$(hostpath "$state")"
expect "preset info tells a state" grep -q "^container: TRVL state" "$work/out"
check "state load of the program file" 0 state load "$(hostpath "$fxp")"
check "render --preset with the program file" 0 render --preset "$(hostpath "$fxp")" "$(hostpath "$work/fromfxp.wav")"
expect "the program file renders as the factory row" sameSamples "$byRow" "$work/fromfxp.wav"

bad=$work/bad.fxp
printf 'this is not a preset at all, just text' >"$bad"
check "preset info of a bad file fails" 1 preset info "$(hostpath "$bad")"
expect "it prints the reader's reason" grep -q "not an .fxp / .fxb file" "$work/err"
check "preset convert of a bad file fails" 1 preset convert "$(hostpath "$bad")" "$(hostpath "$work/y.fxp")"
check "state load of a bad file fails" 1 state load "$(hostpath "$bad")"
expect "the refusal is reported with its reason" grep -q "the plug-in refused .*: not an .fxp / .fxb file" "$work/err"

# A bank of 3800 copies of the program file: valid, but larger than a state may be (16 MiB).
big=$work/big.fxb
{
    printf 'CcnK\0\0\0\0FxBk\0\0\0\1TRVF\0\0\0\1\0\0\x0e\xd8'
    head -c 128 /dev/zero
    for ((i = 0; i < 3800; i++)); do cat "$fxp"; done
} >"$big"
check "preset info of a bank over 16 MiB" 0 preset info "$(hostpath "$big")"
check "state load of it fails" 1 state load "$(hostpath "$big")"
expect "the refusal names the size" grep -q "the plug-in refused .*: it holds 17191356 bytes, more than the 16777216 a state may hold" "$work/err"
check "render --preset with it fails" 1 render --preset "$(hostpath "$big")" "$(hostpath "$work/x.wav")"
expect "and names the size too" grep -q "it holds 17191356 bytes" "$work/err"
check "render --preset with a bad file fails" 1 render --preset "$(hostpath "$bad")" "$(hostpath "$work/x.wav")"
check "a missing preset file fails" 1 preset info "$(hostpath "$work/none.fxp")"

aud=$work/audition
check "presets audition of three rows" 0 presets audition --only 2-4 --seconds 1 "$(hostpath "$aud")"
expect "audition wrote a WAV per preset" nonEmptyWav "$aud/003 AMP AMove.wav"
expect "audition wrote a valid PNG per preset" pngValid "$aud/003 AMP AMove.png"
expect "the input picture is a valid PNG" pngValid "$aud/input.png"
expect "audition wrote the dry input" nonEmptyWav "$aud/input.wav"
expect "audition made exactly three presets" test "$(ls "$aud" | grep -c '^[0-9].*\.wav$')" -eq 3
expect "index.html plays each preset" test "$(grep -c '<audio ' "$aud/index.html")" -eq 4
expect "index.html groups by category" grep -q '<h2 id="AMP">AMP <small>(3)</small></h2>' "$aud/index.html"
check "audition with a bad range is a usage error" 2 presets audition --only 5-2 "$(hostpath "$aud")"

check "info, for the editor" 0 info
expect "info names the editor's window API" grep -q -E '^gui: api (x11|win32), 1280 x 800, fixed size' "$work/out"
check "gui --help" 0 gui --help
check "gui: --frame without --screenshot is a usage error" 2 gui --frame 5
check "gui: a bad scale is a usage error" 2 gui --scale 0
check "gui: a bad size is a usage error" 2 gui --size 800

check "bench, short" 0 bench --seconds 0.05 --instances 2
expect "bench reports the real-time factor" grep -q "^slot types 25-30 " "$work/out"
expect "bench reports memory per instance" grep -q "^memory: .* per active instance" "$work/out"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
