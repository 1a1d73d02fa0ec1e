#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need. Does nothing
# (and needs no network) when they are all present, so every script calls it.
set -euo pipefail

# The one list of what the build, the tests, the cross-build and the
# benchmarks need. GoogleTest is built from the sources in `googletest`.
PACKAGES=(
    g++
    cmake
    ninja-build
    googletest
    clang-format
    clang-14
    libclang-rt-14-dev
    g++-aarch64-linux-gnu
    qemu-user
    pkg-config
    libabsl-dev
    libfmt-dev
    libdragonbox-dev
    libfast-float-dev
    libsimdjson-dev
    libicu-dev
    binutils
    libbenchmark-dev
    pdqsort-dev
    libhwy-dev
    python3
    doxygen
    llvm
    # clang: the DWARF 5 package fixture (llvm-dwp hangs on GCC's DWARF 5
    # split units).
    clang
    dwz
    # zlib: loaded by the library at run time for compressed debugging
    # sections; the tests' fixtures are compressed with it.
    zlib1g
)

installed() {
    dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'
}

missing=()
for p in "${PACKAGES[@]}"; do
    installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "deps: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "deps: not root and no sudo; install as root: ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
