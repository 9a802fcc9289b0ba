#!/usr/bin/env bash
# Drives the editor with real X input, as a user would: `tarvello5 gui` opens it in the tool's
# own window and xdotool moves, clicks and types on the display (Wine's windows are X windows
# too, so the Windows build is driven the same way). What the host saw - parameter events,
# gestures, its own shortcuts, the plug-in's state - comes from the tool's output.
#
#   scripts/gui-input-test.sh BUILD_DIR     (needs DISPLAY; a BUILD_DIR with bin/tarvello5.exe runs under Wine)
#
# Ends with "N passed, M failed" and exits non-zero on a failure.
set -u

checker=gui-input-test.sh
source "$(dirname "${BASH_SOURCE[0]}")/gui-test-common.sh"

# at X Y: moves the pointer to a point of the 1280 x 800 layout canvas, drawn at $scale.
scale=1
at() {
    xdotool mousemove "$(python3 -c "print($ox + round($1 * $scale))")" "$(python3 -c "print($oy + round($2 * $scale))")"
    sleep 0.3
}

# ---- host shortcuts pass through the editor while no text field is active -----------------
if start; then
    at 640 600
    xdotool key space
    if waitfor '^transport stopped' 60; then pass "Space over the editor reaches the host"; else fail "Space over the editor reaches the host"; fi
    xdotool key space
    if waitfor '^transport playing' 60; then pass "the host's shortcut again"; else fail "the host's shortcut again"; fi
    stop
    if grep -q '^state: preset "Empty Preset", factory row -1, bypass off' "$work/out"; then
        pass "Ctrl+Q closes the host, the state is untouched"
    else
        fail "Ctrl+Q closes the host, the state is untouched"
    fi
else
    fail "the editor opens"
fi

# ---- the header, clicked -------------------------------------------------------------------
# Under load a frame can take a tenth of a second or more, so each gesture is tried up to three
# times until the host has seen what it should, and a click elsewhere closes what a missed try
# left open.
# try GESTURE PATTERN NAME: runs the function GESTURE until the output has PATTERN.
try() {
    local attempt
    for attempt in 1 2 3; do
        "$1"
        if waitfor "$2" 40; then pass "$3"; return 0; fi
        at 700 300
        xdotool click 1
        sleep 1
    done
    fail "$3"
}
pickFactoryPreset() { at 400 24; xdotool click 1; sleep 2; at 300 136; xdotool click 1; }
clickBypass() { at 1107 24; xdotool click 1; }
if start --preset "AMP Crossover"; then
    try pickFactoryPreset '^state: preset "AMP AMove", factory row 3, bypass off' "the factory menu loads the picked preset"
    try clickBypass '^state: preset "AMP AMove", factory row 3, bypass on' "the bypass button sets the host's bypass"
    # The host saw the whole gesture of its bypass parameter, in order.
    if tr -d '\r' <"$work/out" | grep '^param 5000 ' | head -n 3 | tr '\n' '|' |
        grep -q '^param 5000 gesture begin|param 5000 value 1|param 5000 gesture end|$'; then
        pass "the host received gesture begin, value and gesture end of Bypass"
    else
        fail "the host received gesture begin, value and gesture end of Bypass"
    fi
    stop
else
    fail "the editor opens with a factory preset"
fi

# ---- renaming the preset by typing --------------------------------------------------------
# A double-click on the name opens its text field with the name selected; a typed name, spaces
# included, and Return rename the preset, and none of its keys reaches the host (Space plays or
# stops the host's transport). Keys typed while the field is still opening are the field's too,
# so the typing starts at the first sign of the double-click: natively the editor taking the
# keyboard from the host's window, under Wine (whose keyboard focus does not change on the X
# side) the field showing its selected text. Only a double-click that left no sign is tried again:
# nothing has been typed then.
canvasPixels="$(dirname "${BASH_SOURCE[0]}")/../tests/gui/canvas_pixels.py"
# The name box's selected text, in the field's selection colour.
selectionShown() {
    local n
    n=$(python3 "$canvasPixels" 1280 800 267 10 332 28 3d4672) && ((n > 200))
}
editorHasKeyboard() {
    local focus
    focus=$(xdotool getwindowfocus -f 2>/dev/null) && [[ -n $focus && $focus != "$wid" && $focus != 1 ]]
}
fieldOpening() { if [[ ${tool[0]} == wine ]]; then selectionShown; else editorHasKeyboard; fi; }
# renameTo NAME: true when the field opened and NAME was typed into it.
renameTo() {
    local attempt deadline
    for attempt in 1 2 3; do
        at 400 24
        xdotool click --repeat 2 --delay 80 1
        deadline=$((SECONDS + 30))
        while ((SECONDS < deadline)) && ! fieldOpening; do sleep 0.1; done
        if fieldOpening; then
            xdotool type --delay 40 "$1"
            xdotool key Return
            return 0
        fi
        # A lone click opened the presets menu: closed before the next try.
        at 700 300
        xdotool click 1
        sleep 1
    done
    return 1
}
if start; then
    if renameTo "Night Drive"; then pass "a double-click opens the name field"; else fail "a double-click opens the name field"; fi
    if waitfor '^state: preset "Night Drive", factory row -1' 60; then
        pass "typing a name with spaces and Return renames the preset"
    else
        fail "typing a name with spaces and Return renames the preset"
    fi
    if out | grep -q '^transport '; then
        fail "no key typed into the name field reaches the host"
    else
        pass "no key typed into the name field reaches the host"
    fi
    # The field is closed: the host has its keys again.
    at 640 600
    xdotool key space
    if waitfor '^transport stopped' 60; then pass "Space reaches the host after renaming"; else fail "Space reaches the host after renaming"; fi
    stop
    if out | tail -n 1 | grep -q '^state: preset "Night Drive", factory row -1'; then
        pass "the host's state keeps the new name"
    else
        fail "the host's state keeps the new name"
    fi
else
    fail "the editor opens for renaming"
fi

# ---- the pointer's shape (the X11 layer's own) ---------------------------------------------
# Over the open name field the pointer is a text cursor; over the rest of the editor it is the
# host's. ImGui takes the hover from a field that got the keyboard only once the pointer moves.
if [[ ${tool[0]} != wine ]]; then
    pointerCursor="$(dirname "${BASH_SOURCE[0]}")/../tests/gui/pointer_cursor.py"
    if start; then
        at 640 600
        arrow=$(python3 "$pointerCursor")
        at 400 24
        xdotool click --repeat 2 --delay 80 1
        deadline=$((SECONDS + 30))
        while ((SECONDS < deadline)) && ! selectionShown; do sleep 0.1; done
        xdotool mousemove_relative 3 0
        shape=
        deadline=$((SECONDS + 30))
        while ((SECONDS < deadline)); do
            shape=$(python3 "$pointerCursor")
            [[ $shape != "$arrow" ]] && break
            sleep 0.2
        done
        check "the pointer is a text cursor over the name field ($shape, else $arrow)" [ "$shape" != "$arrow" ]
        xdotool key Escape
        at 640 600
        deadline=$((SECONDS + 30))
        while ((SECONDS < deadline)) && [[ $(python3 "$pointerCursor") != "$arrow" ]]; do sleep 0.2; done
        check "and the host's again over the rest" [ "$(python3 "$pointerCursor")" == "$arrow" ]
        stop
    else
        fail "the editor opens for the pointer check"
    fi
fi

# ---- screenshots: the BMP the editor writes and the PNG the tool makes of it ----------------
# pictureMatches BMP PNG WIDTH HEIGHT: both hold the same WIDTH x HEIGHT picture, not one colour.
pictureMatches() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
bmp, png, width, height = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3]), int(sys.argv[4])
assert bmp[:2] == b"BM" and struct.unpack("<iiHH", bmp[18:30]) == (width, height, 1, 24)
stride = (3 * width + 3) & ~3
assert len(bmp) == 54 + stride * height
assert png[:8] == b"\x89PNG\r\n\x1a\n"
at, idat = 8, b""
while at < len(png):
    (length,) = struct.unpack(">I", png[at:at + 4])
    kind, body = png[at + 4:at + 8], png[at + 8:at + 8 + length]
    assert zlib.crc32(kind + body) == struct.unpack(">I", png[at + 8 + length:at + 12 + length])[0]
    if kind == b"IHDR": assert struct.unpack(">IIBB", body[:10]) == (width, height, 8, 2)
    if kind == b"IDAT": idat += body
    at += 12 + length
raw, rows, prev = zlib.decompress(idat), [], bytearray(3 * width)
for y in range(height):
    line = raw[y * (3 * width + 1):(y + 1) * (3 * width + 1)]
    row = bytearray(line[1:])
    if line[0] == 2: row = bytearray((a + b) & 255 for a, b in zip(row, prev))
    rows.append(row)
    prev = row
for y in (0, height // 3, height - 1):
    b = bmp[54 + (height - 1 - y) * stride:54 + (height - 1 - y) * stride + 3 * width]
    assert bytes(rows[y]) == bytes(b[i + 2 - 2 * (i % 3)] for i in range(3 * width)), y
assert len(set(bytes(rows[height // 2]))) > 1 or len(set(bytes(rows[height // 4]))) > 1
PY
}
for scale in 1 1.5; do
    shot=$work/shot-$scale.png
    shotarg=$shot
    [[ ${tool[0]} == wine ]] && shotarg="Z:$shot"
    : >"$work/out"
    if "${tool[@]}" gui --scale "$scale" --screenshot "$shotarg" --frame 20 >"$work/out" 2>&1 &&
        pictureMatches "${shot%.png}.bmp" "$shot" "$(python3 -c "print(round(1280 * $scale))")" \
            "$(python3 -c "print(round(800 * $scale))")"; then
        pass "screenshot at scale $scale: BMP and PNG"
    else
        fail "screenshot at scale $scale: BMP and PNG"
    fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
