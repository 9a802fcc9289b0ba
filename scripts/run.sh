#!/usr/bin/env bash
# The main job: install what is missing, build both targets, render the built-in demo
# through the plug-in and say where the WAV went.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
build_linux
build_windows
out=${1:-$TRVL_BUILD/tarvello5-demo.wav}
log "rendering the built-in demo through $TRVL_BUILD/linux/bin/Tarvello5.clap"
"$TRVL_BUILD/linux/bin/tarvello5" render "$out"
echo "Rendered WAV: $out"
echo "Modules: $TRVL_BUILD/linux/bin/Tarvello5.clap and Tarvello5.vst3 (Linux), $TRVL_BUILD/windows/bin/Tarvello5.clap and Tarvello5.vst3 (Windows x64)"
