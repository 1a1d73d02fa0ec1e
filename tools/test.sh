#!/usr/bin/env bash
# Builds and runs every test in the three configurations (native, ASan+UBSan,
# AArch64 under qemu), fuzzes the parsers and converters for a minute, runs
# the concurrency tests under ThreadSanitizer, then builds the benchmarks and
# runs each once. A failing configuration does not
# stop the others; the exit status is non-zero if any step failed. Build
# directories live under build/.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

bash "$root/tools/deps.sh" || exit 1

summary=()
failed=0

# What CTest says at the end of a run: the pass/fail count, and the lists of
# failed and skipped tests.
ctest_summary() {
    awk '/tests passed, .* tests failed out of/ { print; next }
         /^The following tests (FAILED|did not run):/ { keep = 1; print; next }
         keep && /^[[:space:]]+[0-9]+ - / { print; next }
         { keep = 0 }' "$1"
}

# run_config NAME CMAKE-ARGS...: configure, build and test build/NAME.
run_config() {
    local name=$1
    shift
    local build=$root/build/$name log=$root/build/$name/ctest.log
    local start=$SECONDS status=ok
    echo "==== $name: configure, build, test"
    if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; then
        status="configure failed"
    elif ! cmake --build "$build" -j "$jobs"; then
        status="build failed"
    # The long differential runs (label "long") are left out: the exhaustive
    # f32 check alone takes about 25 CPU-minutes natively and far more under
    # the sanitizers and qemu. Run them with `ctest -L long`.
    elif ! ctest --test-dir "$build" --output-on-failure --no-tests=error -LE long -j "$jobs" 2>&1 |
        tee "$log"; then
        status="tests failed"
    fi
    local took=$((SECONDS - start))
    summary+=("---- $name: $status ($((took / 60))m$((took % 60))s)")
    if [ -f "$log" ] && [ "$status" != "configure failed" ] && [ "$status" != "build failed" ]; then
        while IFS= read -r line; do summary+=("$line"); done < <(ctest_summary "$log")
    fi
    [ "$status" = ok ] || failed=1
}

# The tests that a run skipped, each with the reason it printed.
skip_reasons() {
    awk '/^\[ RUN      \] / { test = $4; next }
         /: Skipped$/ { getline reason; print "skipped " test ": " reason }' "$1" | sort -u
}

# ThreadSanitizer: only the concurrency tests (CTest label "tsan") and what
# they need are built. They run twice: with the locks annotated for the
# sanitizer (lock sets, lock order, misuse), and with the lock words' atomics
# alone, so that it also checks the locks' own memory orders.
run_tsan() {
    local build=$root/build/tsan log=$root/build/tsan/ctest.log
    local start=$SECONDS status=ok
    echo "==== tsan: configure, build, test"
    if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELK_TSAN=ON -DZELK_WERROR=ON; then
        status="configure failed"
    elif ! cmake --build "$build" -j "$jobs" --target zelk_tsan_tests; then
        status="build failed"
    else
        : >"$log"
        # GCC 12's ThreadSanitizer cannot lay out its shadow memory under the
        # wider address randomisation of newer kernels (vm.mmap_rnd_bits
        # above 28); these tests do not depend on randomisation.
        local norandom=()
        command -v setarch >/dev/null && norandom=(setarch "$(uname -m)" -R)
        for locks in annotated atomics; do
            echo "---- tsan: locks $locks"
            local env=()
            [ "$locks" = atomics ] && env=(ZELK_TSAN_LOCKS=atomics)
            if ! env "${env[@]}" "${norandom[@]}" ctest --test-dir "$build" --output-on-failure \
                --no-tests=error -L tsan -j "$jobs" 2>&1 | tee -a "$log"; then
                status="tests failed"
            fi
            skip_reasons "$build/Testing/Temporary/LastTest.log" | tee -a "$log"
        done
    fi
    local took=$((SECONDS - start))
    summary+=("---- tsan: $status ($((took / 60))m$((took % 60))s)")
    if [ -f "$log" ] && [ "$status" != "configure failed" ] && [ "$status" != "build failed" ]; then
        while IFS= read -r line; do summary+=("$line"); done < <(ctest_summary "$log")
        while IFS= read -r line; do summary+=("$line"); done < <(grep '^skipped ' "$log" | sort -u)
    fi
    [ "$status" = ok ] || failed=1
}

# The libFuzzer targets, built with clang against the native library, all
# run at once for FUZZ_SECONDS (default 60) each over their corpora; a crash
# fails the stage.
run_fuzz() {
    local start=$SECONDS status=ok
    echo "==== fuzz: build with clang, run ${FUZZ_SECONDS:-60} s each"
    if [ ! -f "$root/build/native/library/libzelk_std.so" ]; then
        status="no native library"
    elif ! OUT=$root/build/fuzz sh "$root/fuzz/build.sh" "$root/build/native/library" \
        "${FUZZ_SECONDS:-60}"; then
        status="failed"
    fi
    local took=$((SECONDS - start))
    summary+=("---- fuzz: $status ($((took / 60))m$((took % 60))s)")
    [ "$status" = ok ] || failed=1
}

rm -f "$root"/build/{native,sanitize,aarch64,tsan}/ctest.log
run_config native -DZELK_WERROR=ON
run_fuzz
run_config sanitize -DZELK_SANITIZE=ON -DZELK_WERROR=ON
run_config aarch64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DZELK_WERROR=ON
run_tsan

# Benchmarks are not tests: build them and run each once with a tiny
# iteration count, only to prove that they still work.
if [ -f "$root/bench/CMakeLists.txt" ]; then
    start=$SECONDS
    status=ok
    bench=$root/build/bench
    echo "==== bench: build and run once"
    # bench/run configures and builds the release benchmarks itself.
    if ! BUILD_DIR=$bench BENCH_QUICK=1 bash "$root/bench/run"; then
        status="failed"
    fi
    took=$((SECONDS - start))
    summary+=("---- bench: $status ($((took / 60))m$((took % 60))s)")
    [ "$status" = ok ] || failed=1
fi

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
exit $failed
