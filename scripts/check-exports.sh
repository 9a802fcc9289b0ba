#!/usr/bin/env bash
# Fails unless the module exports exactly clap_entry (and, on Windows, needs no runtime DLL).
set -euo pipefail
module=$1
case "$(head -c 2 "$module")" in
MZ)
    exports=$(x86_64-w64-mingw32-objdump -p "$module" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[ \t]*\[/ {print $NF; next} {t = 0}')
    # One DLL: no runtime library may be needed beside it.
    if x86_64-w64-mingw32-objdump -p "$module" | grep -i -E 'DLL Name: .*(gcc|stdc\+\+|pthread)'; then
        echo "$module needs a runtime DLL"
        exit 1
    fi
    ;;
*)
    exports=$(nm -D --defined-only "$module" | awk '{print $NF}')
    ;;
esac
if [ "$exports" != "clap_entry" ]; then
    echo "unexpected exports of $module:"
    printf '%s\n' "$exports"
    exit 1
fi
echo "exports of $module: clap_entry"
