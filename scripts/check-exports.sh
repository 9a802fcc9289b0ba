#!/usr/bin/env bash
# Fails unless the module exports exactly clap_entry.
set -euo pipefail
module=$1
case "$(head -c 2 "$module")" in
MZ)
    exports=$(x86_64-w64-mingw32-objdump -p "$module" |
        awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\s*\[/ {print $NF} t && /^$/ {t=0}')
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
