#!/usr/bin/env bash
# Builds Velarin in Release and starts the window.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${build_packages[@]}"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELARIN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

echo "Built: build/release/src/velarin-cli"
