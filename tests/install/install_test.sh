#!/usr/bin/env bash
# install_test.sh - a program built on the installed library, as its users build it: installs the
# build under test into a temporary prefix, moves the tree (nothing in it may name where it was
# installed), builds docs/example/ against it, runs it headless and looks for the text resource's
# string on the screen it leaves.  HOW is `cmake` (the example's CMakeLists.txt, find_package) or
# `pkg-config` (TOVIK and one compiler call with pkg-config's flags).
#
#   install_test.sh HOW BUILD SOURCE GENERATOR CXX "CXXFLAGS" "LDFLAGS" BUILD_TYPE
#
# The compiler and its flags are the build's own, so a sanitizer build's libraries link.
# Exit status: 0 passed, 1 failed, 77 skipped (no pkg-config).
set -euo pipefail
how=$1 build=$2 src=$3 generator=$4 cxx=$5 cxxflags=$6 ldflags=$7 build_type=$8
if [ "$how" = pkg-config ] && ! command -v pkg-config >/dev/null; then
    echo "install_test: SKIP: pkg-config is not installed (apt-get install pkgconf)"
    exit 77
fi

work=$(mktemp -d /tmp/avio_install_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" || {
    cat "$work/install.log"; fail "cmake --install"; }
mv "$work/installed" "$work/moved"
prefix=$work/moved

# The program's screen after its one key: text row 2 holds string 1 of HELLO.JIS from column 2
# (avio_jprint leaves column 0 and 1 to the string's count).
expect_hello() {  # PROGRAM
    local text=$work/text.$(basename "$1")
    (cd "$work" && AVIO_DISPLAY=headless AVIO_KEYS="$src/docs/example/hello.keys" \
        AVIO_TEXT="$text" "$1") || fail "$1 ended with status $?"
    [ -f "$text/0001.txt" ] || fail "$1 left no text dump"
    local row
    row=$(sed -n 3p "$text/0001.txt")
    [[ "$row" == "  こんにちは "* ]] || fail "$1 shows '$row' in text row 2, not こんにちは"
    grep -q "AVIO says:" "$text/0001.txt" || fail "$1 shows no heading"
}

if [ "$how" = cmake ]; then
    # Exactly as the example's own header says, from a copy outside the source tree.
    cp -r "$src/docs/example" "$work/source"
    cmake -S "$work/source" -B "$work/example" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_BUILD_TYPE="$build_type" \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the example"; }
    found=$(sed -n 's/^AVIO_DIR:PATH=//p' "$work/example/CMakeCache.txt")
    [[ "$found" == "$prefix/"* ]] || fail "find_package(AVIO) took '$found', not the tree under test"
    cmake --build "$work/example" >"$work/build.log" 2>&1 || {
        cat "$work/build.log"; fail "building the example"; }
    grep -rqF "$prefix/bin/tovik" --include=build.ninja --include=build.make "$work/example" ||
        fail "the example's resource was not made by the installed tovik"
    expect_hello "$work/example/hello"
    echo "install_test: find_package(AVIO) from $prefix: built and ran"
else
    mkdir "$work/example"
    (cd "$work/example" && "$prefix/bin/tovik" "$src/docs/example/HELLO.JIS" >/dev/null) ||
        fail "the installed tovik on HELLO.JIS"
    pcdir=$(dirname "$(find "$prefix" -name avio.pc)")
    flags=$(PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_LIBDIR="$pcdir" pkg-config --cflags --libs avio) ||
        fail "pkg-config does not know avio"
    # shellcheck disable=SC2086  # the flags are words
    "$cxx" $cxxflags -I"$work/example" "$src/docs/example/hello.cpp" -o "$work/example/hello" \
        $flags $ldflags || fail "the plain compiler call with pkg-config's flags: $flags"
    expect_hello "$work/example/hello"
    echo "install_test: pkg-config from $pcdir: built and ran"
fi
