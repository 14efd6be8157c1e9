#!/usr/bin/env bash
# Saves pictures of the window to docs/, on a virtual X display of exactly
# the window's size: window.png with both dumps chosen, window-dropped.png
# just after a Halvorn dump was dropped on its row; and failure.png, the
# error box of a damaged console dump with its details, on a display large
# enough for it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages "${build_packages[@]}" "${test_packages[@]}" imagemagick

cmake -S . -B build/screenshot -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/screenshot -j"$(nproc)" --target velarin_show_window
mkdir -p docs

# shot SCREEN PICTURE [ARGUMENTS]: starts the window, waits, takes the screen.
shot() {
    xvfb-run -a -s "-screen 0 $1x24" bash -c '
        NO_AT_BRIDGE=1 build/screenshot/tests/velarin_show_window "${@:2}" 2>/dev/null &
        window=$!
        sleep 4
        import -window root "$1"
        kill "$window"' shot "$2" "${@:3}"
    echo "Saved $2"
}

shot 320x240 docs/window.png
shot 320x240 docs/window-dropped.png --dropped
shot 720x400 docs/failure.png --failure
