#!/usr/bin/env bash
# check-exports.sh MODULE [SYMBOL...]: fails unless the module exports exactly the given symbols
# (clap_entry when none are given) and, on Windows, imports only DLLs every Windows system has.
set -euo pipefail
module=$1
shift
expected=$(printf '%s\n' "${@:-clap_entry}" | sort)
case "$(head -c 2 "$module")" in
MZ)
    exports=$(x86_64-w64-mingw32-objdump -p "$module" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[ \t]*\[/ {print $NF; next} {t = 0}')
    # One DLL: no runtime library may be needed beside it.
    if x86_64-w64-mingw32-objdump -p "$module" | grep -i -E 'DLL Name: .*(gcc|stdc\+\+|pthread)'; then
        echo "$module needs a runtime DLL"
        exit 1
    fi
    system_dlls='kernel32|user32|gdi32|advapi32|shell32|shlwapi|comdlg32|ole32|oleaut32|imm32|dwmapi|d3d11|dxgi|d3dcompiler_47|msvcrt|api-ms-win-.*'
    others=$(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        grep -v -i -x -E "($system_dlls)\.dll" || true)
    if [ -n "$others" ]; then
        echo "$module imports DLLs that are not part of Windows:" $others
        exit 1
    fi
    ;;
*)
    exports=$(nm -D --defined-only "$module" | awk '{print $NF}')
    ;;
esac
exports=$(printf '%s\n' "$exports" | sort)
if [ "$exports" != "$expected" ]; then
    echo "unexpected exports of $module:"
    printf '%s\n' "$exports"
    echo "expected:"
    printf '%s\n' "$expected"
    exit 1
fi
echo "exports of $module:" $exports
