#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine (used by ctest as its emulator).
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml=;winedbg.exe=d"}
export WINEPREFIX=${WINEPREFIX:-/tmp/trvl-wine-$(id -u)}
exec wine "$@"
