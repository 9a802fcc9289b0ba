#!/usr/bin/env bash
# The VST3 SDK (Debian's vst3sdk source package): fetched once, unpacked into the SDK's own
# folder layout and patched for mingw-w64, cached outside the clone ($TRVL_DEPS) so every clone
# and CI reuse it.
# Usage: scripts/vst3sdk.sh            prints the SDK folder
#        scripts/vst3sdk.sh validator linux|windows   builds Steinberg's validator, prints its path
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

VST3SDK_VERSION=3.7.10.14+~4.13.3-4
deps=$TRVL_DEPS
sdk=$deps/vst3sdk

prepare_sdk() {
    [ -f "$sdk/.ready" ] && return 0
    "$TRVL_ROOT/scripts/fetch-debian-source.sh" vst3sdk "$VST3SDK_VERSION" "$deps/vst3sdk-src" >&2
    # Unpacked beside the cache and moved in whole: other clones may share the cache.
    local tmp
    tmp=$(mktemp -d "$deps/vst3sdk.XXXXXX")
    local base=$deps/vst3sdk-src/vst3sdk_${VST3SDK_VERSION%-*}
    tar xzf "$base.orig.tar.gz" -C "$tmp" --strip-components=1
    local part
    for part in base cmake pluginterfaces public-sdk vstgui4; do
        mkdir -p "$tmp/$part"
        tar xzf "$base.orig-$part.tar.gz" -C "$tmp/$part" --strip-components=1
    done
    ln -sfn public-sdk "$tmp/public.sdk"
    # mingw-w64 has _aligned_malloc but no std::aligned_alloc, lower-case Windows headers,
    # and a Linux build host has no attrib.
    sed -i 's/#elif defined(_MSC_VER)/#elif defined(_MSC_VER) || defined(__MINGW32__)/; s/#if defined(_MSC_VER)/#if defined(_MSC_VER) || defined(__MINGW32__)/' \
        "$tmp/public-sdk/source/vst/utility/alignedalloc.h"
    grep -rlZ '#include <Windows.h>' "$tmp/base" "$tmp/pluginterfaces" "$tmp/public-sdk/source" |
        xargs -0 -r sed -i 's/#include <Windows.h>/#include <windows.h>/'
    sed -i 's/^\(\s*\)COMMAND attrib +s /\1COMMAND $<$<BOOL:${CMAKE_HOST_WIN32}>:attrib> +s /' \
        "$tmp/cmake/modules/SMTG_AddSMTGLibrary.cmake"
    touch "$tmp/.ready"
    if [ -f "$sdk/.ready" ]; then
        rm -rf "$tmp"
    else
        rm -rf "$sdk"
        mv -T "$tmp" "$sdk"
    fi
}

build_validator() {
    local target=$1 dir=$TRVL_BUILD/vst3-validator-$1 args=()
    [ "$target" = windows ] && args=(-DCMAKE_TOOLCHAIN_FILE="$TRVL_ROOT/cmake/toolchain-mingw64.cmake")
    command -v ccache >/dev/null && args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$TRVL_ROOT/cmake/vst3sdk-tools" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DVST3_SDK_ROOT="$sdk" "${args[@]}" >&2
    fi
    cmake --build "$dir" --target validator -j "$JOBS" >&2
    find "$dir" -name 'validator' -type f -perm -u+x -o -name 'validator.exe' -type f | head -n 1
}

prepare_sdk
case "${1:-}" in
validator) build_validator "${2:-linux}" ;;
*) echo "$sdk" ;;
esac
