# Shared by the project's scripts: paths, package installation, build folders.
TRVL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TRVL_BUILD=${TRVL_BUILD:-$TRVL_ROOT/build}
JOBS=${JOBS:-$(nproc)}
# Let a fresh clone in another folder reuse the compiler cache of an earlier one.
export CCACHE_BASEDIR=$TRVL_ROOT
export CCACHE_NOHASHDIR=1

TRVL_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache python3
    libgtest-dev googletest libbenchmark-dev libsndfile1-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    wine wine64 xvfb xauth
    clang libclang-rt-14-dev
)

log() { printf '\033[1m== %s\033[0m\n' "$*" >&2; }

# Installs only what is missing, with at most one package-list update.
install_packages() {
    local missing=() p
    for p in "${TRVL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_build NAME [cmake args...]: configures build/NAME once, then builds it.
configure_build() {
    local name=$1
    shift
    local dir=$TRVL_BUILD/$name launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$dir/build.ninja" ]; then
        log "configuring $name"
        cmake -S "$TRVL_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
    fi
    log "building $name"
    cmake --build "$dir" -j "$JOBS"
}

build_linux() { configure_build linux -DCMAKE_BUILD_TYPE=Release; }
build_asan() { configure_build asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRVL_SANITIZE=ON -DTRVL_BENCH=OFF; }
build_windows() {
    configure_build windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TRVL_ROOT/cmake/toolchain-mingw64.cmake"
}

# Xvfb on a display it picks itself, and one wineserver kept alive for the whole run.
start_display_and_wine() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml="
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
