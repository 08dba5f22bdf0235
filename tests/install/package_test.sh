#!/usr/bin/env bash
# package_test.sh - the Debian packages of the build under test: cpack makes them into a temporary
# folder; each holds exactly its files under the configured prefix, its control fields name what
# the programs need, and the unpacked zolt (dpkg -x, away from the build tree) edits and saves a
# document headless and takes the window module from its own unpacked tree.
#
#   package_test.sh BUILD SOURCE PREFIX LIBDIR BUILD_TYPE VERSION HAVE_WINDOW LSAN_SUPPRESSIONS
#
# Exit status: 0 passed, 1 failed, 77 skipped (no dpkg-deb).
set -euo pipefail
build=$1 src=$2 prefix=$3 libdir=$4 build_type=$5 version=$6 have_window=$7 lsan_supp=$8

if ! command -v dpkg-deb >/dev/null; then
    echo "package_test: SKIP: dpkg-deb is not installed (a Debian system's dpkg)"
    exit 77
fi
work=$(mktemp -d /tmp/avio_package_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
zolt_deb=$work/deb/zolt_${version}_$arch.deb
dev_deb=$work/deb/libavio-dev_${version}_$arch.deb
[ -f "$zolt_deb" ] && [ -f "$dev_deb" ] || fail "cpack made $(ls "$work/deb"), not zolt and libavio-dev $version"

# ---- the files ----------------------------------------------------------------------------------
p=${prefix#/}
l=$p/$libdir
config=$(echo "${build_type:-noconfig}" | tr '[:upper:]' '[:lower:]')
expected_zolt="$p/bin/tovik
$p/bin/zolt
$p/share/doc/zolt/LICENSE
$p/share/doc/zolt/NOTICE
$p/share/doc/zolt/README.md
$p/share/man/man1/tovik.1
$p/share/man/man1/zolt.1"
[ "$have_window" = 1 ] && expected_zolt="$expected_zolt
$l/avio/avio_sdl.so"
expected_dev="$p/include/avio/avio.h
$p/include/avio/avio_screen.h
$p/include/avio/avio_tables.h
$p/include/avio/pc.h
$l/libavio.a
$l/libavio_display.a
$l/libavio_pc.a
$l/libavio_tables.a
$l/cmake/AVIO/AVIOConfig.cmake
$l/cmake/AVIO/AVIOConfigVersion.cmake
$l/cmake/AVIO/AVIOTargets.cmake
$l/cmake/AVIO/AVIOTargets-$config.cmake
$l/pkgconfig/avio.pc
$p/share/doc/libavio-dev/your-own-program.md
$p/share/doc/libavio-dev/example/CMakeLists.txt
$p/share/doc/libavio-dev/example/HELLO.JIS
$p/share/doc/libavio-dev/example/hello.cpp
$p/share/doc/libavio-dev/example/hello.keys"
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort; }
for pair in "zolt:$zolt_deb" "libavio-dev:$dev_deb"; do
    name=${pair%%:*} deb=${pair#*:}
    want=$expected_zolt
    [ "$name" = libavio-dev ] && want=$expected_dev
    if ! diff <(echo "$want" | LC_ALL=C sort) <(files_of "$deb") >"$work/files.diff"; then
        cat "$work/files.diff" >&2
        fail "$name's files differ from the expected ones (< expected, > in the package)"
    fi
done

# ---- the control fields -------------------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
has() {  # DEB FIELD WHAT
    field "$1" "$2" | grep -qF -- "$3" || fail "$(basename "$1"): $2 '$(field "$1" "$2")' lacks $3"
}
for need in libc6 libstdc++6 libgcc-s1 libpng16-16 libtinfo6; do has "$zolt_deb" Depends "$need"; done
if field "$zolt_deb" Depends | grep -q libsdl2; then fail "zolt Depends on SDL2, which is optional"; fi
if [ "$have_window" = 1 ]; then has "$zolt_deb" Recommends libsdl2-2.0-0; fi
has "$zolt_deb" Recommends skkdic  # WORD's dictionary, read where it is installed
if field "$zolt_deb" Depends | grep -q skkdic; then fail "zolt Depends on skkdic, which is optional"; fi
has "$dev_deb" Depends "zolt (= $version)"
has "$dev_deb" Depends libpng-dev
has "$dev_deb" Depends libncurses-dev
for deb in "$zolt_deb" "$dev_deb"; do
    for f in Maintainer Description Section; do
        [ -n "$(field "$deb" "$f")" ] || fail "$(basename "$deb") has no $f"
    done
    if [ -n "$(field "$deb" Homepage)" ]; then fail "$(basename "$deb") names a homepage"; fi
done

# ---- the unpacked zolt --------------------------------------------------------------------------
dpkg-deb -x "$zolt_deb" "$work/root"
zolt=$work/root/$p/bin/zolt
mkdir "$work/doc"
printf 'old line\r\n' >"$work/doc/A.JIS"
printf 'Enter\n"new "\nF2\nESC\nESC\n' >"$work/keys"
(cd "$work/doc" && AVIO_DISPLAY=headless AVIO_KEYS="$work/keys" AVIO_TEXT="$work/text" \
    "$zolt" A.JIS) || fail "the unpacked zolt ended with status $?"
# Saving writes one space after each line's last character.
[ "$(cat "$work/doc/A.JIS")" = $'new old line \r' ] ||
    fail "the unpacked zolt saved $(od -c "$work/doc/A.JIS" | head -3)"
# The screen at the key after F2 shows SAVE on its status line (row 26 of the dump).
[ "$(sed -n 26p "$work/text/0007.txt" | grep -c ' SAVE ')" = 1 ] || fail "no SAVE after F2"
echo "package_test: the unpacked zolt edited and saved A.JIS"

# Its window module is the one in its own tree, found through the way from bin/ to it; SDL then
# fails to open a window, as there is no display.
if [ "$have_window" = 1 ]; then
    module=$work/root/$l/avio/avio_sdl.so
    (cd "$work/doc" && env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files AVIO_DISPLAY=sdl \
        LSAN_OPTIONS="suppressions=$lsan_supp:print_suppressions=0" \
        "$zolt" A.JIS >"$work/sdl.out" 2>"$work/sdl.err") && fail "zolt opened a window with no display"
    loaded=$(grep -o 'file=[^ ]*avio_sdl\.so' "$work/sdl.err" | sed 's/^file=//' | sort -u |
        xargs -r realpath)
    [ "$loaded" = "$(realpath "$module")" ] ||
        fail "the unpacked zolt loaded '$loaded', not its own $module"
    grep -q "avio: AVIO_DISPLAY=sdl: no window: " "$work/sdl.err" || fail "no message for the missing window"
    echo "package_test: the unpacked zolt loads its own $l/avio/avio_sdl.so"
fi
