#!/usr/bin/env bash
# Builds Velarin with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors, replays the fuzz corpus and fuzzes each target briefly, then runs
# every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages "${build_packages[@]}" "${install_packages[@]}" "${test_packages[@]}"

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVELARIN_SANITIZE=ON -DVELARIN_WERROR=ON -DVELARIN_INSTALL=ON >/dev/null
cmake --build build/test -j"$(nproc)"

# Fresh inputs in the fast build, then every input under AddressSanitizer.
./fuzz.sh "${VELARIN_FUZZ_SECONDS:-30}"
./fuzz.sh --replay

ctest --test-dir build/test --output-on-failure -j"$(nproc)"
