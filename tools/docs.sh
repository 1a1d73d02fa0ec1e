#!/usr/bin/env bash
# Builds the API reference from the public headers' comments into build/docs
# (DOCS_DIR overrides it) with Doxygen. It fails when a name declared in one
# of the headers listed in tools/docs/documented.txt has no comment: those
# are the headers a C++ user starts from. Other headers' gaps are counted.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${DOCS_DIR:-$root/build/docs}
cd "$root"
command -v doxygen >/dev/null || bash tools/deps.sh
mkdir -p "$out"
log=$out/warnings.log
{
    cat tools/docs/Doxyfile
    echo "OUTPUT_DIRECTORY = $out"
    echo "WARN_LOGFILE = $log"
} | doxygen - >"$out/doxygen.log" 2>&1 || {
    cat "$out/doxygen.log"
    echo "docs: doxygen failed" >&2
    exit 1
}
status=0
while read -r header; do
    case $header in '' | '#'*) continue ;; esac
    if [ ! -f "library/$header" ]; then
        echo "docs: $header (in tools/docs/documented.txt) does not exist" >&2
        status=1
        continue
    fi
    if grep -F "library/$header:" "$log" | grep -E 'is not documented|not documented' >"$out/gaps"; then
        echo "docs: names in $header have no comment:" >&2
        sed "s|^$root/||" "$out/gaps" >&2
        status=1
    fi
done <tools/docs/documented.txt
total=$(grep -c 'is not documented' "$log" || true)
echo "docs: reference in $out/html/index.html; $total undocumented names elsewhere (see $log)"
exit $status
