#!/usr/bin/env bash
# Builds Velarin in Release and starts the window.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${build_packages[@]}"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELARIN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Built build/release/src/velarin and build/release/src/velarin-cli." >&2
    echo "There is no display to show the window on. For a look without a desktop:" >&2
    echo "    xvfb-run ./run.sh" >&2
    exit 1
fi
exec build/release/src/velarin
