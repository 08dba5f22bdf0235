#!/usr/bin/env bash
# build.sh - set up, build and run on a Debian 12 machine.
#
#   ./build.sh run     build ZOLT and TOVIK and start ZOLT on the bundled sample document
#   ./build.sh test    build with the address and undefined-behaviour sanitizers, run every test
#
# Missing Debian packages are installed first (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ libpng-dev libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev)
# What the end-to-end tests run in: a virtual X server, a typist and a clipboard reader for the
# window, a terminal multiplexer and Vim (whose bytes a key the terminal's are held to) for the
# terminal, groff for the manual pages' check and pkg-config for building a program against the
# installed library, and SKK's dictionary for the test of WORD against it.
test_packages=(xvfb xdotool xclip tmux vim groff-base pkg-config skkdic)

# Installs the packages missing of those named and the build's own.  As root directly; otherwise
# through sudo where there is one, else it names the packages to install and stops.  The
# noninteractive front end goes through sudo's own environment (env_reset drops it otherwise), so
# that no package asks a question over SSH.
install_missing() {
    local missing=()
    for p in "${packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "build.sh: these Debian packages are missing: ${missing[*]}" >&2
            echo "build.sh: there is no sudo here; as root, run: apt-get install ${missing[*]}" >&2
            exit 2
        fi
        sudo=(sudo)
    fi
    echo "build.sh: installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    install_missing
    cmake --preset release >/dev/null
    # Only what it runs (the window's module comes with ZOLT): the tests and benchmarks are
    # for ./build.sh test.
    cmake --build --preset release -j "$jobs" --target zolt tovik
    # ZOLT edits a copy, so the bundled sample stays as it is; the name must be short (13
    # characters at most), so it runs in the copy's folder.
    top=$PWD
    mkdir -p build/try
    [ -e build/try/SAMPLE.JIS ] || cp samples/SAMPLE.JIS build/try/
    cd build/try
    # Unset, AVIO_DISPLAY lets ZOLT choose: a window on a desktop, the terminal over SSH.  With
    # neither there, or when headless is asked for, it plays the bundled key script and keeps a
    # picture of the screen at every key.
    no_display=
    [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && ! { [ -t 0 ] && [ -t 1 ]; } && no_display=1
    if [ "${AVIO_DISPLAY:-}" = headless ] || { [ -z "${AVIO_DISPLAY:-}" ] && [ -n "$no_display" ]; }; then
        export AVIO_DISPLAY=headless
        export AVIO_KEYS="${AVIO_KEYS:-$top/samples/tour.keys}"
        export AVIO_SHOTS="${AVIO_SHOTS:-$PWD/shots}"
        export AVIO_TEXT="${AVIO_TEXT:-$PWD/text}"
        echo "build.sh: running ZOLT headless with the keys of $AVIO_KEYS; pictures in $AVIO_SHOTS, screen texts in $AVIO_TEXT"
    fi
    exec ../release/zolt/zolt SAMPLE.JIS
    ;;
test)
    install_missing "${test_packages[@]}"
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs"
    ;;
*)
    echo "usage: ./build.sh run | test" >&2
    exit 2
    ;;
esac
