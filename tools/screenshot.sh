#!/usr/bin/env bash
# Saves a picture of the window with both paths filled in to docs/window.png,
# taken on a virtual X display of exactly the window's size.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${build_packages[@]}" "${test_packages[@]}" imagemagick

cmake -S . -B build/screenshot -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/screenshot -j"$(nproc)" --target velarin_show_window
mkdir -p docs
xvfb-run -a -s "-screen 0 320x240x24" bash -c '
    NO_AT_BRIDGE=1 build/screenshot/tests/velarin_show_window 2>/dev/null &
    window=$!
    sleep 3
    import -window root docs/window.png
    kill "$window"'
echo "Saved docs/window.png"
