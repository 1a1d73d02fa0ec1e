#!/bin/sh
# Builds the libFuzzer targets with clang (ASan and UBSan on) and, given a
# number of seconds, runs each over a copy of its corpus.
#
#   fuzz/build.sh LIBDIR [SECONDS]
#
# LIBDIR holds a libzelk_std.so built by the normal (GCC) build; the number
# sources are compiled into each target so that libFuzzer sees their
# coverage. New inputs land in $OUT/work_<target> (OUT defaults to
# /tmp/zelk-fuzz); copy the interesting ones into fuzz/corpus/<target>.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
lib=$1
secs=${2:-0}
out=${OUT:-/tmp/zelk-fuzz}
cxx=${CXX_FUZZ:-clang++-14}
mkdir -p "$out"
num_srcs=$(cd "$root" && ls library/core/src/num/*.cpp library/core/src/num/imp/*.cpp \
    library/core/src/num/imp/dec2flt/*.cpp library/core/src/num/imp/flt2dec/*.cpp \
    library/core/src/num/imp/flt2dec/strategy/*.cpp | grep -v float_parse.cpp)
targets="int_parse float_parse float_fmt demangle object"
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
for t in $targets; do
    (cd "$root" && $cxx -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined \
        -include fuzz/clang14_compat.hpp -Ilibrary "fuzz/${t}_fuzz.cpp" $(sources $t) \
        -L"$lib" -lzelk_std -Wl,-rpath,"$lib" -o "$out/$t")
done
if [ "$secs" -gt 0 ]; then
    for t in $targets; do
        mkdir -p "$out/work_$t"
        "$out/$t" -max_total_time="$secs" -max_len=1200 "$out/work_$t" "$here/corpus/$t"
    done
fi
