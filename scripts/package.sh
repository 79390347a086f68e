#!/usr/bin/env bash
# Builds Velmora's Debian package from a clean release build in a build
# directory of its own (build/package, emptied first; the program only, no
# tests or benchmarks) and prints the package's path, alone on stdout:
#
#     sudo apt install "$(bash scripts/package.sh)"
#
# The optional demo shop package (velmora-demo-shop_*.deb) is made beside it.
# Everything else the steps print goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >&2

build=build/package
rm -rf "$build"
# A warm compiler cache makes the clean build quick where there is one.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Installed under /usr, where the program then knows it is installed.
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF "${launcher[@]}" >&2
cmake --build "$build" -j "$(nproc)" >&2
(cd "$build" && cpack -G DEB) >&2

shopt -s nullglob
packages=("$build"/velmora_*.deb)
if [ ${#packages[@]} -ne 1 ]; then
  echo "package: expected one velmora_*.deb in $build, found ${#packages[@]}" >&2
  exit 1
fi
realpath "${packages[0]}"
