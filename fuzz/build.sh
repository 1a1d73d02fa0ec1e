#!/bin/sh
# Builds the libFuzzer targets with clang (ASan and UBSan on) and, given a
# number of seconds, runs them all at once, each over its corpus for that
# long. Fails when a build fails or a target finds a crash.
#
#   fuzz/build.sh LIBDIR [SECONDS]
#
# LIBDIR holds a libzelk_std.so built by the normal (GCC) build; the number
# sources are compiled into each target so that libFuzzer sees their
# coverage. New inputs land in $OUT/work_<target> (OUT defaults to
# /tmp/zelk-fuzz), a crash in $OUT/crash-*, each target's log in
# $OUT/<target>.log; copy the interesting inputs into fuzz/corpus/<target>.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
lib=$(cd "$1" && pwd)
secs=${2:-0}
out=${OUT:-/tmp/zelk-fuzz}
cxx=${CXX_FUZZ:-clang++-14}
targets="int_parse float_parse float_fmt demangle object"
mkdir -p "$out"
num_srcs=$(cd "$root" && ls library/core/src/num/*.cpp library/core/src/num/imp/*.cpp \
    library/core/src/num/imp/dec2flt/*.cpp library/core/src/num/imp/flt2dec/*.cpp \
    library/core/src/num/imp/flt2dec/strategy/*.cpp | grep -v float_parse.cpp)
# The library sources whose coverage guides each target.
sources() {
    case $1 in
        demangle) echo library/backtrace/src/demangle.cpp ;;
        object) echo library/backtrace/src/elf.cpp library/backtrace/src/dwarf.cpp \
            library/backtrace/src/addr2line.cpp library/backtrace/src/object.cpp \
            library/backtrace/src/inflate.cpp ;;
        *) echo "$num_srcs" ;;
    esac
}

# wait_all PID...: waits for every job; fails if any failed.
wait_all() {
    status=0
    for pid in "$@"; do wait "$pid" || status=1; done
    return $status
}

pids=""
for t in $targets; do
    (cd "$root" && $cxx -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
        -fno-sanitize-recover=undefined -Ilibrary "fuzz/${t}_fuzz.cpp" $(sources $t) \
        -L"$lib" -lzelk_std -Wl,-rpath,"$lib" -o "$out/$t") &
    pids="$pids $!"
done
# shellcheck disable=SC2086
wait_all $pids || { echo "fuzz: build failed" >&2; exit 1; }

[ "$secs" -gt 0 ] || exit 0
pids=""
for t in $targets; do
    mkdir -p "$out/work_$t"
    "$out/$t" -max_total_time="$secs" -max_len=1200 -artifact_prefix="$out/crash-$t-" \
        "$out/work_$t" "$here/corpus/$t" >"$out/$t.log" 2>&1 &
    pids="$pids $!"
done
status=0
# shellcheck disable=SC2086
set -- $pids
for t in $targets; do
    if wait "$1"; then
        echo "fuzz: $t: $(grep -E '^Done [0-9]+ runs' "$out/$t.log" || echo done)"
    else
        echo "fuzz: $t failed; the end of its log:" >&2
        tail -n 40 "$out/$t.log" >&2
        status=1
    fi
    shift
done
exit $status
