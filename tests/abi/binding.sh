#!/usr/bin/env bash
# Calls between the library's own C++ functions are bound inside the shared
# object (no PLT slot names one), while the entry points that a program may
# replace keep their dynamic relocations, so that the library's own calls
# reach a replacement. Usage: binding.sh READELF LIBRARY
set -euo pipefail
readelf=$1 lib=$2

relocs=$("$readelf" -rW "$lib")
status=0

local_calls=$(awk '$3 ~ /JUMP_SLOT/ { name = $5; sub(/@.*/, "", name)
                                      if (name ~ /^_ZN?K?4zelk/) print name }' <<<"$relocs")
if [ -n "$local_calls" ]; then
    echo "FAIL: calls to the library's own functions go through the PLT:"
    echo "$local_calls"
    status=1
fi

# The allocation shims are called from inside the library (containers, the
# formatting of owned strings); __zelk_alloc forwards to __rdl_alloc.
for f in __zelk_alloc __zelk_dealloc __zelk_realloc __rdl_alloc; do
    if ! awk -v n="$f" '$3 ~ /JUMP_SLOT|GLOB_DAT/ { name = $5; sub(/@.*/, "", name)
                                                   if (name == n) found = 1 }
                        END { exit !found }' <<<"$relocs"; then
        echo "FAIL: the library's calls to $f are bound locally; a replacement would not see them"
        status=1
    else
        echo "ok: $f stays preemptible"
    fi
done
exit $status
