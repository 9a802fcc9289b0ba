# Shared by the project's scripts: paths, package installation, build folders.
TRVL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TRVL_BUILD=${TRVL_BUILD:-$TRVL_ROOT/build}
JOBS=${JOBS:-$(nproc)}
# Let a fresh clone in another folder reuse the compiler cache of an earlier one.
export CCACHE_BASEDIR=$TRVL_ROOT
export CCACHE_NOHASHDIR=1
# Third-party sources fetched by the scripts live outside the clone, so every clone and CI reuse them.
TRVL_DEPS=${TRVL_DEPS:-$HOME/.cache/tarvello5-deps}

TRVL_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache python3 curl
    libgtest-dev googletest libbenchmark-dev libsndfile1-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    wine wine64 xvfb xauth dpkg-dev xz-utils
    libx11-dev libxres-dev libgl-dev libglx-dev mesa-utils libgl1-mesa-dri xdotool zenity
    fonts-inter python3-fonttools
    clang libclang-rt-14-dev
)

# Only the DAW test needs Ardour, and it pulls in many packages: installed on demand.
TRVL_DAW_PACKAGES=(ardour)

log() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }

# Installs only what is missing (default: TRVL_PACKAGES), with at most one package-list update.
install_packages() {
    local missing=() p wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${TRVL_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get -o DPkg::Lock::Timeout=1200 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=1200 install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
}

# The machine's own Debian mirror, read from its apt sources (never written into the repository).
debian_mirror() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '/^URIs:/ { u = $2 } /^Suites:/ { if (u !~ /security/ && u ~ /debian/) { print u; exit } }' "$f"
    done | head -n 1
    [ -f /etc/apt/sources.list ] &&
        awk '$1 == "deb" && $2 !~ /security/ && $2 ~ /debian/ { print $2; exit }' /etc/apt/sources.list
}

# fetch_debian_source PACKAGE VERSION SUITE: downloads a source package of another Debian release with
# a private apt state (the machine's own apt set-up stays untouched) into $TRVL_DEPS/src/PACKAGE-VERSION.
# Prints that folder. The download is kept, so a second call does not fetch again.
fetch_debian_source() {
    local pkg=$1 version=$2 suite=$3
    local dir=$TRVL_DEPS/src/$pkg-$version
    if [ ! -f "$dir/.complete" ]; then
        local mirror state=$TRVL_DEPS/apt-$suite
        mirror=$(debian_mirror | head -n 1)
        [ -n "$mirror" ] || { echo "no Debian mirror in the apt sources" >&2; return 1; }
        mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$dir"
        echo "deb-src $mirror $suite main" >"$state/sources.list"
        local opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=/dev/null
            -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache" -o APT::Sandbox::User=root)
        if [ ! -f "$state/.updated" ]; then
            log "fetching the $suite source index"
            apt-get "${opts[@]}" update -qq >&2 || return 1
            touch "$state/.updated"
        fi
        log "fetching the $pkg $version sources"
        (cd "$dir" && apt-get "${opts[@]}" source --download-only "$pkg=$version" >/dev/null 2>&1) || return 1
        touch "$dir/.complete"
    fi
    echo "$dir"
}

# Dear ImGui, unpacked with the package's own patches applied; prints the source folder.
fetch_imgui() {
    local version=1.90.1+ds-1
    local out=$TRVL_DEPS/imgui-$version
    if [ ! -f "$out/imgui.h" ]; then
        local src
        src=$(fetch_debian_source imgui "$version" trixie) || return 1
        rm -rf "$out"
        (cd "$src" && dpkg-source -x --no-check "imgui_$version.dsc" "$out" >/dev/null) || return 1
    fi
    echo "$out"
}

# Michroma from its npm package (the registry is whatever npm is configured with), checked against
# the tarball's pinned digest; prints the folder holding its WOFF files.
fetch_michroma() {
    local version=5.3.0
    local sha512=f6c6c60fb7a4d611afab44e680d3c56ee23793bab05d5759fb3083b131c3191210a9f62ba585b01187301f67f33adbe7f2e886ab302827bdafb85137bff84376
    local out=$TRVL_DEPS/fontsource-michroma-$version
    if [ ! -f "$out/package/files/michroma-latin-400-normal.woff" ]; then
        if ! command -v npm >/dev/null; then
            local sudo=""
            [ "$(id -u)" -ne 0 ] && sudo=sudo
            DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=1200 install -y -qq \
                --no-install-recommends npm >/dev/null || return 1
        fi
        log "fetching @fontsource/michroma $version"
        rm -rf "$out" && mkdir -p "$out"
        (cd "$out" && npm pack --silent "@fontsource/michroma@$version" >/dev/null 2>&1) || return 1
        local tarball=$out/fontsource-michroma-$version.tgz
        if ! echo "$sha512  $tarball" | sha512sum -c --quiet - >&2; then
            echo "the michroma package does not match its pinned digest" >&2
            rm -rf "$out"
            return 1
        fi
        tar -xzf "$tarball" -C "$out" || return 1
    fi
    echo "$out/package/files"
}

# configure_build NAME [cmake args...]: configures build/NAME once, then builds it.
configure_build() {
    local name=$1
    shift
    configure_targets "$name" "" "$@"
}

# configure_targets NAME "TARGETS" [cmake args...]: configures build/NAME once, then builds
# TARGETS (everything when empty).
configure_targets() {
    local name=$1 targets=$2
    shift 2
    local dir=$TRVL_BUILD/$name launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    local imgui michroma
    imgui=$(fetch_imgui) || return 1
    michroma=$(fetch_michroma) || return 1
    # A folder configured before the VST3 SDK was known is configured again.
    if [ ! -f "$dir/build.ninja" ] || ! grep -q '^TRVL_VST3_SDK:PATH=/' "$dir/CMakeCache.txt"; then
        log "configuring $name"
        cmake -S "$TRVL_ROOT" -B "$dir" -G Ninja "${launcher[@]}" -DTRVL_IMGUI_DIR="$imgui" \
            -DTRVL_MICHROMA_DIR="$michroma" "$@" >/dev/null
    fi
    log "building $name${targets:+ ($targets)}"
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$JOBS" ${targets:+--target $targets}
}

# The VST3 SDK, fetched and patched once (scripts/vst3sdk.sh).
vst3sdk_dir() {
    [ -n "${TRVL_VST3_SDK:-}" ] || TRVL_VST3_SDK=$("$TRVL_ROOT/scripts/vst3sdk.sh") || return 1
}

build_linux() {
    vst3sdk_dir || return 1
    configure_build linux -DCMAKE_BUILD_TYPE=Release -DTRVL_VST3_SDK="$TRVL_VST3_SDK"
}
build_asan() {
    vst3sdk_dir || return 1
    configure_build asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRVL_SANITIZE=ON -DTRVL_BENCH=OFF \
        -DTRVL_VST3_SDK="$TRVL_VST3_SDK"
}
# ThreadSanitizer wants clang; only the stress host and the module it loads are built.
build_tsan() {
    vst3sdk_dir || return 1
    configure_targets tsan "stress_host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DTRVL_TSAN=ON -DTRVL_BENCH=OFF -DTRVL_VST3_SDK="$TRVL_VST3_SDK"
}
build_windows() {
    vst3sdk_dir || return 1
    configure_build windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TRVL_ROOT/cmake/toolchain-mingw64.cmake" \
        -DTRVL_VST3_SDK="$TRVL_VST3_SDK"
}

# Xvfb on a display it picks itself, and one wineserver kept alive for the whole run.
start_display_and_wine() {
    export WINEDEBUG=-all
    # A crash ends the test process at once instead of waiting in the debugger.
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winedbg.exe=d"
    export WINEPREFIX=${WINEPREFIX:-$(mktemp -d /tmp/trvl-wine.XXXXXX)}
    TRVL_OWN_PREFIX=$WINEPREFIX
    local fifo
    fifo=$(mktemp -u /tmp/trvl-xvfb.XXXXXX)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    TRVL_XVFB_PID=$!
    local display
    read -r display <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$display"
    log "Xvfb on $DISPLAY, WINEPREFIX=$WINEPREFIX"
    wineserver -p
    wineboot -i >/dev/null 2>&1 || true
}

stop_display_and_wine() {
    if [ -n "${TRVL_OWN_PREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
        rm -rf "$TRVL_OWN_PREFIX"
    fi
    [ -n "${TRVL_XVFB_PID:-}" ] && kill "$TRVL_XVFB_PID" >/dev/null 2>&1 || true
}
