#!/usr/bin/env bash
# The entry points that compiled programs call by fixed name, and the exported
# data words, are defined in the dynamic symbol table under exactly these names.
# Usage: exports.sh READELF LIBRARY
set -euo pipefail
readelf=$1 lib=$2

functions=(
    __zelk_alloc __zelk_dealloc __zelk_realloc __zelk_alloc_zeroed
    __zelk_alloc_error_handler __zelk_no_alloc_shim_is_unstable_v2
    __rdl_alloc __rdl_dealloc __rdl_realloc __rdl_alloc_zeroed __rdl_alloc_error_handler
    zelk_eh_personality zelk_begin_unwind
    __zelk_end_short_backtrace __zelk_begin_short_backtrace
    # zelk::std_detect::detect::cache::detect_and_initialize()
    _ZN4zelk10std_detect6detect5cache21detect_and_initializeEv
)
# zelk::std::alloc::HOOK, zelk::std_detect::detect::cache::CACHE
objects=(_ZN4zelk3std5alloc4HOOKE _ZN4zelk10std_detect6detect5cache5CACHEE)

# "NAME TYPE BIND VIS" for every defined dynamic symbol, version suffix removed.
defined=$("$readelf" --dyn-syms -W "$lib" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && NF >= 8 {
             name = $8; sub(/@.*/, "", name); print name, $4, $5, $6 }')

status=0
check() {
    local name=$1 type=$2 line
    line=$(awk -v n="$name" '$1 == n' <<<"$defined")
    if [ -z "$line" ]; then
        echo "FAIL: $name is not defined in the dynamic symbol table"
        status=1
    elif ! awk -v t="$type" '$2 == t && ($3 == "GLOBAL" || $3 == "WEAK") &&
                             ($4 == "DEFAULT" || $4 == "PROTECTED") { found = 1 }
                             END { exit !found }' <<<"$line"; then
        echo "FAIL: $name is not an exported $type: $line"
        status=1
    else
        echo "ok: $line"
    fi
}
for f in "${functions[@]}"; do check "$f" FUNC; done
for o in "${objects[@]}"; do check "$o" OBJECT; done
exit $status
