#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds a program outside the
# source tree against it twice (CMake package, pkg-config) and runs both.
# Arguments are NAME=VALUE: build, consumer, work, libdir, bindir, cxx,
# cxxflags, toolchain (empty when native), emulator (words; empty when native),
# pkgconfig.
set -euo pipefail
build='' consumer='' work='' libdir='' bindir='' cxx='' cxxflags='' toolchain='' emulator='' pkgconfig=''
for arg in "$@"; do
    case ${arg%%=*} in
    build | consumer | work | libdir | bindir | cxx | cxxflags | toolchain | emulator | pkgconfig)
        printf -v "${arg%%=*}" '%s' "${arg#*=}"
        ;;
    *)
        echo "install.sh: unknown argument $arg" >&2
        exit 2
        ;;
    esac
done
for required in build consumer work libdir bindir cxx pkgconfig; do
    if [ -z "${!required}" ]; then
        echo "install.sh: missing $required=..." >&2
        exit 2
    fi
done
read -ra emulator <<<"$emulator"

prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

status=0
for f in "$libdir/libzelk_std.so" "$libdir/cmake/zelk_std/zelk_std-config.cmake" \
    "$libdir/pkgconfig/zelk_std.pc" include/zelk/std/src/rt.hpp; do
    if [ ! -e "$prefix/$f" ]; then
        echo "FAIL: the installed tree lacks $f"
        status=1
    fi
done
if [ ! -x "$prefix/$bindir/zelk-conform" ]; then
    echo "FAIL: the installed tree lacks $bindir/zelk-conform"
    status=1
fi

# Runs a consumer twice: normally it exits with 7 and prints two lines, the
# last without a newline; asked to panic it exits with 101 and reports the
# panic on standard error.
run() {
    local what=$1
    shift
    local code=0 out err
    out=$("${emulator[@]}" "$@" 2>"$work/stderr") || code=$?
    err=$(cat "$work/stderr")
    local want_out=$'consumer: [1, 2, 3] 0xff\nlast line without newline'
    if [ $code -eq 7 ] && [ "$out" = "$want_out" ] && [ -z "$err" ]; then
        echo "ok: $what exited with 7 and printed what it should"
    else
        echo "FAIL: $what exited with $code (expected 7), printed:"
        printf '%s\n--- stderr:\n%s\n' "$out" "$err"
        status=1
    fi
    code=0
    out=$("${emulator[@]}" "$@" panic 2>"$work/stderr") || code=$?
    err=$(sed -E 's/\(([0-9]+)\) panicked/(N) panicked/' "$work/stderr")
    local want_err
    want_err=$(printf "\nthread 'main' (N) panicked at %s:15:37:\nconsumer panicked with 42\n%s" \
        "$consumer/main.cpp" "note: run with \`ZELK_BACKTRACE=1\` environment variable to display a backtrace")
    if [ $code -eq 101 ] && [ -z "$out" ] && [ "$err" = "$want_err" ]; then
        echo "ok: $what panicking exited with 101 and reported it"
    else
        echo "FAIL: $what panicking exited with $code (expected 101), stderr:"
        printf '%s\n--- expected:\n%s\n' "$err" "$want_err"
        status=1
    fi
}

echo "== CMake consumer"
configure=(-S "$consumer" -B "$work/cmake-build" -G Ninja
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$cxxflags")
if [ -n "$toolchain" ]; then
    # The toolchain confines package searches to the sysroot, so name the
    # package directory itself.
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
        -Dzelk_std_DIR="$prefix/$libdir/cmake/zelk_std")
else
    configure+=(-DCMAKE_CXX_COMPILER="$cxx")
fi
if cmake "${configure[@]}" >"$work/cmake-configure.log" 2>&1 &&
    cmake --build "$work/cmake-build" >"$work/cmake-build.log" 2>&1; then
    # The build tree's run path names the installed library.
    run "CMake consumer" "$work/cmake-build/consumer"
else
    cat "$work/cmake-configure.log" "$work/cmake-build.log" 2>/dev/null || true
    echo "FAIL: the CMake consumer did not build"
    status=1
fi

echo "== pkg-config consumer"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# The .pc file finds its prefix from where it lies, so a prefix given only to
# `cmake --install` must come out right.
pc_prefix=$(cd "$("$pkgconfig" --variable=prefix zelk_std)" 2>/dev/null && pwd -P)
if [ "$pc_prefix" != "$(cd "$prefix" && pwd -P)" ]; then
    echo "FAIL: zelk_std.pc resolves its prefix to '$pc_prefix', not $prefix"
    status=1
fi
read -ra pc_flags <<<"$("$pkgconfig" --cflags --libs zelk_std)"
read -ra extra <<<"$cxxflags"
echo "$cxx ${extra[*]} $consumer/main.cpp ${pc_flags[*]}"
if "$cxx" "${extra[@]}" "$consumer/main.cpp" "${pc_flags[@]}" -o "$work/pc-consumer"; then
    LD_LIBRARY_PATH=$prefix/$libdir run "pkg-config consumer" "$work/pc-consumer"
else
    echo "FAIL: the pkg-config consumer did not build"
    status=1
fi

exit $status
