#!/usr/bin/env bash
# The shared object depends on the C library, the GCC unwinder and the dynamic
# loader only (zlib is allowed for symbolisation), and imports nothing from
# the C++ runtime. Usage: dependencies.sh READELF LIBRARY SANITIZE(ON|OFF)
set -euo pipefail
readelf=$1 lib=$2 sanitize=$3

allowed='libc\.so\.[0-9]+|libgcc_s\.so\.[0-9]+|ld-linux[-_.a-z0-9]*\.so\.[0-9]+|libz\.so\.[0-9]+'
case $sanitize in
ON | on | TRUE | true | 1 | YES | yes)
    echo "sanitizer build: libasan, libubsan and libtsan are also allowed"
    allowed="$allowed|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libtsan\.so\.[0-9]+"
    ;;
esac

dynamic=$("$readelf" -d "$lib")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
echo "NEEDED by $lib:"
sed 's/^/  /' <<<"$needed"

status=0
bad=$(grep -Ev "^($allowed)\$" <<<"$needed" || true)
if [ -n "$bad" ]; then
    echo "FAIL: unexpected NEEDED entries:"
    grep -F -f <(printf '%s\n' "$bad") <<<"$dynamic" | grep NEEDED
    status=1
fi
if ! grep -Eq '^libc\.so\.[0-9]+$' <<<"$needed"; then
    echo "FAIL: libc is not among the NEEDED entries; is this the library?"
    status=1
fi

# Names that only the C++ runtime (libstdc++/libsupc++) defines. The C
# library's own __cxa_atexit, __cxa_finalize and __cxa_thread_atexit_impl
# are fine.
syms=$("$readelf" --dyn-syms -W "$lib")
cxx='^(__cxa_|_Znw|_Zna|_Zdl|_Zda|_ZTV|_ZTI|_ZTS|_ZSt|_ZNSt|_ZNKSt|__gxx_personality_v0$|__dynamic_cast$)'
libc_cxa='^(__cxa_atexit|__cxa_finalize|__cxa_thread_atexit_impl)$'
imports=$(awk -v cxx="$cxx" -v ok="$libc_cxa" '
    $7 == "UND" { name = $8; sub(/@.*/, "", name)
                  if (name ~ cxx && name !~ ok) print }' <<<"$syms")
if [ -n "$imports" ]; then
    echo "FAIL: imports from the C++ runtime:"
    echo "$imports"
    status=1
fi

# An exported personality of that name would take over the C++ exceptions of
# every client program.
exported=$(awk '$7 != "UND" { name = $8; sub(/@.*/, "", name)
                              if (name == "__gxx_personality_v0") print }' <<<"$syms")
if [ -n "$exported" ]; then
    echo "FAIL: the library exports the C++ personality:"
    echo "$exported"
    status=1
fi

[ $status -eq 0 ] && echo "ok: no C++ runtime dependency"
exit $status
