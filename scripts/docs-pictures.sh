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
    echo "docs/$1.png: $2 at scale $3"
}
shot editor-amp-crossover "AMP Crossover" 1
shot editor-empty-preset "Empty Preset" 1
shot editor-flt-bp-from-the-deep 70 1
shot editor-amp-crossover-1.5x "AMP Crossover" 1.5
