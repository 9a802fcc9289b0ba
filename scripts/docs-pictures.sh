#!/usr/bin/env bash
# Makes the editor pictures of the README (docs/editor-*.png) with `tarvello5 gui --screenshot`,
# the same way a host would see the editor: a few factory presets at scale 1 and one at 1.5.
#
#   scripts/docs-pictures.sh [BUILD_DIR]     (default build/linux; needs DISPLAY, e.g. under xvfb-run)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/linux}
mkdir -p "$repo/docs"
shot() { # NAME PRESET SCALE
    "$build/bin/tarvello5" gui --preset "$2" --scale "$3" --screenshot "$repo/docs/$1.png" --frame 20 >/dev/null
    rm -f "$repo/docs/$1.bmp"
    # The tool's PNG encoder only runs equal bytes together; zlib at its best makes the pictures
    # a fraction of that size for the repository.
    python3 - "$repo/docs/$1.png" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = open(path, "rb").read()
at, chunks, idat = 8, [], b""
while at < len(data):
    (length,) = struct.unpack(">I", data[at:at + 4])
    kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
    if kind == b"IDAT":
        idat += body
    else:
        chunks.append((kind, body))
    at += 12 + length
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
out = data[:8] + chunk(*chunks[0]) + chunk(b"IDAT", zlib.compress(zlib.decompress(idat), 9))
out += b"".join(chunk(k, b) for k, b in chunks[1:])
open(path, "wb").write(out)
PY
    echo "docs/$1.png: $2 at scale $3"
}
shot editor-amp-crossover "AMP Crossover" 1
shot editor-empty-preset "Empty Preset" 1
shot editor-flt-bp-from-the-deep 70 1
shot editor-amp-crossover-1.5x "AMP Crossover" 1.5
