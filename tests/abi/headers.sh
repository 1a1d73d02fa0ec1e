#!/usr/bin/env bash
# Every public header must compile on its own and all together, warning-free,
# with each compiler given; and a program built by the last one (clang) must
# link against the library and run.
#
#   headers.sh SOURCE-ROOT LIBDIR WORKDIR COMPILER...
set -euo pipefail
root=$1 libdir=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
mapfile -t headers < <(cd "$root/library" && find . -name '*.hpp' | sed 's|^\./||' | sort)
printf '#include "%s"\n' "${headers[@]}" >"$work/all.cpp"
flags=(-std=c++20 -Wall -Wextra -Werror -I"$root/library")
status=0
for cxx in "$@"; do
    if ! "$cxx" "${flags[@]}" -fsyntax-only "$work/all.cpp"; then
        echo "headers: all headers together fail with $cxx" >&2
        status=1
    fi
done
last=${*: -1}
# One at a time with the last compiler: each header brings what it needs.
export last
if ! printf '%s\n' "${headers[@]}" | xargs -P 4 -I{} bash -c \
    'h=$1; shift; printf "#include \"%s\"\n" "$h" | "$last" "$@" -x c++ -fsyntax-only - ||
         { echo "headers: $h fails alone with $last" >&2; exit 1; }' _ {} "${flags[@]}"; then
    status=1
fi
"$last" "${flags[@]}" "$root/tests/abi/consumer/main.cpp" -L"$libdir" -lzelk_std \
    -Wl,-rpath,"$libdir" -o "$work/consumer"
rc=0
"$work/consumer" || rc=$?
if [ "$rc" -ne 7 ]; then
    echo "headers: the consumer built by $last exited with $rc, not 7" >&2
    status=1
fi
exit $status
