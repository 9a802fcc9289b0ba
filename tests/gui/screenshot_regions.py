#!/usr/bin/env python3
"""Checks regions of the editor's screenshots (the bottom-up 24-bit BMP it writes) against the
colours the layout paints there. Points are given in units of the 1280 x 800 canvas and read at
the picture's scale; colours are compared with a tolerance, never whole pictures, since the two
targets rasterize fonts and edges differently.

    screenshot_regions.py layout BMP SCALE
    screenshot_regions.py ring|noring BMP CX CY RADIUS RRGGBB [RRGGBB...]
    screenshot_regions.py meter BEFORE,SECONDS:BMP... --period P --burst B --segment K
    screenshot_regions.py playhead BMP BMP

Each prints what it found and exits 1 when a check fails.
"""
import struct
import sys


class Picture:
    def __init__(self, path):
        data = open(path, "rb").read()
        if data[:2] != b"BM":
            raise SystemExit(f"{path}: not a BMP")
        self.width, self.height, _, bits = struct.unpack_from("<iiHH", data, 18)
        if bits != 24 or self.width <= 0 or self.height <= 0:
            raise SystemExit(f"{path}: not a bottom-up 24-bit BMP")
        (offset,) = struct.unpack_from("<I", data, 10)
        self.stride = (3 * self.width + 3) & ~3
        self.data, self.offset = data, offset
        self.scale = self.width / 1280

    def pixel(self, x, y):
        """The RGB colour at picture pixel (x, y), y from the top."""
        x = min(max(int(x), 0), self.width - 1)
        y = min(max(int(y), 0), self.height - 1)
        at = self.offset + (self.height - 1 - y) * self.stride + 3 * x
        b, g, r = self.data[at:at + 3]
        return (r, g, b)

    def at(self, x, y):
        """The median colour of a 5 x 5 patch around canvas point (x, y)."""
        px, py = round(x * self.scale), round(y * self.scale)
        patch = sorted(self.pixel(px + dx, py + dy) for dx in range(-2, 3) for dy in range(-2, 3))
        return patch[len(patch) // 2]

    def count(self, x0, y0, x1, y1, test):
        """Pixels of the canvas rectangle (x0, y0)-(x1, y1) for which test(colour) holds."""
        s = self.scale
        return sum(1 for y in range(round(y0 * s), round(y1 * s)) for x in range(round(x0 * s), round(x1 * s))
                   if test(self.pixel(x, y)))


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1


# Flat parts of the layout and their colours: the header bar, the modulator panels' screens, the
# six slot strips, the routing panel's paper and display, the brushed backdrop below.
LAYOUT_POINTS = [
    ("header bar", 700, 25, (14, 16, 28), 8),
    ("modulators screen", 520, 200, (14, 17, 32), 8),
    ("input level screen", 1000, 330, (14, 17, 32), 8),
    ("swing screen", 1205, 365, (14, 17, 32), 8),
    ("slot 1 strip", 94, 600, (66, 108, 184), 12),
    ("slot 2 strip", 254, 600, (113, 88, 180), 12),
    ("slot 3 strip", 414, 600, (180, 76, 91), 12),
    ("slot 4 strip", 574, 600, (213, 151, 66), 12),
    ("slot 5 strip", 734, 600, (67, 150, 112), 12),
    ("slot 6 strip", 894, 600, (75, 79, 88), 12),
    ("routing paper", 1100, 600, (228, 229, 234), 12),
    ("routing display", 1120, 480, (13, 19, 37), 10),
    ("brushed backdrop", 640, 795, (140, 144, 149), 18),
]

# The header's texts: light pixels inside the box of each (canvas units).
HEADER_TEXTS = [
    ("logo", 18, 12, 190, 38),
    ("preset name", 318, 14, 420, 36),
    ("Load", 922, 12, 981, 38),
    ("Save", 996, 12, 1055, 38),
    ("Bypass", 1071, 12, 1143, 38),
    ("tempo", 1158, 14, 1226, 36),
]


def layout(path, scale):
    p = Picture(path)
    check(p.width == round(1280 * scale) and p.height == round(800 * scale),
          f"{p.width} x {p.height} at scale {scale}")
    for name, x, y, expected, tolerance in LAYOUT_POINTS:
        got = p.at(x, y)
        check(near(got, expected, tolerance), f"{name} at ({x}, {y}): {got}, painted {expected}")
    light = lambda c: min(c) >= 170
    for name, x0, y0, x1, y1 in HEADER_TEXTS:
        n = p.count(x0, y0, x1, y1, light)
        # A word of text at 14 units lights a few dozen pixels per unit of height and more.
        check(n >= 25 * p.scale * p.scale, f"header text {name}: {n} light pixels")
    # Between the texts the bar is empty.
    n = p.count(660, 12, 900, 38, light)
    check(n == 0, f"the header bar between the preset box and Load is empty ({n} light pixels)")


def ring(path, cx, cy, radius, colours, expect_ring=True):
    """The annulus just inside a knob's outer radius, where the modulation ring is drawn: the
    first colour must be there, the others not (none of them with expect_ring False)."""
    p = Picture(path)
    s = p.scale
    found = []
    for c in colours:
        n = 0
        for y in range(round((cy - radius) * s), round((cy + radius) * s) + 1):
            for x in range(round((cx - radius) * s), round((cx + radius) * s) + 1):
                d = ((x / s - cx) ** 2 + (y / s - cy) ** 2) ** 0.5
                if radius - 5 <= d <= radius + 1 and near(p.pixel(x, y), c, 30):
                    n += 1
        found.append(n)
    if expect_ring:
        check(found[0] >= 20 * s, f"knob ({cx}, {cy}): {found[0]} pixels of its modulator's colour {colours[0]}")
    for c, n in zip(colours[1 if expect_ring else 0:], found[1 if expect_ring else 0:]):
        check(n <= 2, f"knob ({cx}, {cy}): {n} pixels of the colour {c}")


# The output panel's meter (EditorUi::outputMeter): 20 segments a channel from the bottom.
METER_X = (1184.5, 1196.5)
METER_TOP, METER_BOTTOM = 407 + 154, 407 + 379 - 50
SEGMENT_COLOURS = [(47, 191, 90), (242, 178, 51), (229, 72, 59)]


def lit_segments(p):
    """For each channel, the indices (0 at the bottom) of the lit segments."""
    q = (METER_BOTTOM - METER_TOP - 8) / 20
    result = []
    for x in METER_X:
        lit = []
        for k in range(20):
            y = METER_BOTTOM - 4 - (k + 0.5) * q + 1
            c = p.at(x, y)
            if any(near(c, s, 45) for s in SEGMENT_COLOURS):
                lit.append(k)
        result.append(lit)
    return result


def meter(shots, period, burst, level_segment):
    """shots: (audio seconds of the frame before, of the frame, BMP) with a looped input that plays
    a tone for `burst` seconds at the start of every `period`, silence after. A frame's meter
    takes the peaks of the audio played since the frame before, and the first frame after the
    tone holds its peak 1.2 s; so what a frame must show follows from the times of the frames
    known, and a slow machine's late frames are judged by their own times."""
    known = sorted({t for before, seconds, _ in shots for t in (before, seconds)})
    seen = {"tone": 0, "hold": 0, "rest": 0}
    quick = any(seconds - before < 0.8 for before, seconds, _ in shots)
    for before, seconds, path in shots:
        lit = lit_segments(Picture(path))
        start = before - before % period
        tone_end = start + burst
        # The first frame after the tone took its last peaks and holds them: known exactly when a
        # shot is that frame, else after the tone and no later than the first known frame after it.
        exact = [t for b, t, _ in shots if b <= tone_end < t]
        took_low = exact[0] if exact else tone_end
        took = exact[0] if exact else (min(t for t in known if tone_end < t <= seconds) if before > tone_end else None)
        if before <= tone_end or seconds >= start + period:
            seen["tone"] += 1
            check(all(l == list(range(level_segment + 1)) for l in lit),
                  f"{seconds:.2f} s, a tone since the frame before ({before:.2f} s): "
                  f"segments 0 to {level_segment} lit ({lit})")
        elif seconds < took_low + 1.15:
            seen["hold"] += 1
            check(all(level_segment in l for l in lit),
                  f"{seconds:.2f} s, {seconds - took_low:.2f} s after the frame that took the tone: "
                  f"segment {level_segment} held ({lit})")
            if all(l and l[-1] == level_segment and level_segment - 1 not in l for l in lit):
                print(f"     (the held peak stands above the falling bar: {lit})")
        elif seconds > took + 1.3:
            seen["rest"] += 1
            check(all(not l for l in lit),
                  f"{seconds:.2f} s, {seconds - took:.2f} s after a frame took the tone: all dark ({lit})")
        else:
            print(f"     {seconds:.2f} s (frame before {before:.2f} s): not judged ({lit})")
    for what, n in seen.items():
        if what == "hold" and not quick:
            print(f"     no two frames came within 0.8 s: the hold was not judged")
            continue
        check(n > 0, f"frames judged in the {what}: {n}")


def playhead_column(p):
    """The step of sequencer 1 drawn white (the playhead), or -1."""
    s = p.scale
    for step in range(16):
        x = round((183 + 41.6 * step + 20) * s)
        # The cell is a bar two units high on the row's line.
        if any(min(p.pixel(x, y)) >= 230 for y in range(round(104 * s), round(111 * s))):
            return step
    return -1


def playhead(first, second):
    a, b = playhead_column(Picture(first)), playhead_column(Picture(second))
    check(a >= 0 and b >= 0, f"sequencer 1 shows its playhead in both frames (steps {a} and {b})")
    check(a != b, f"the playhead moved from step {a} to step {b}")


def main(argv):
    what = argv[1] if len(argv) > 1 else ""
    if what == "layout":
        layout(argv[2], float(argv[3]))
    elif what in ("ring", "noring"):
        ring(argv[2], float(argv[3]), float(argv[4]), float(argv[5]), [colour(c) for c in argv[6:]],
             what == "ring")
    elif what == "meter":
        args, shots, options = argv[2:], [], {}
        while args:
            a = args.pop(0)
            if a.startswith("--"):
                options[a[2:]] = float(args.pop(0))
            else:
                times, path = a.split(":", 1)
                before, seconds = times.split(",")
                shots.append((float(before), float(seconds), path))
        meter(shots, options["period"], options["burst"], int(options["segment"]))
    elif what == "playhead":
        playhead(argv[2], argv[3])
    else:
        raise SystemExit(__doc__)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
