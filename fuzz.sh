#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 180).
# Crashes and their inputs are kept in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages cmake make clang libclang-rt-dev

seconds=${1:-180}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARIN_BUILD_FUZZERS=ON \
    -DVELARIN_BUILD_TESTS=OFF -DVELARIN_BUILD_GUI=OFF -DVELARIN_SANITIZE=ON -DVELARIN_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

seeds="$build/seeds"
mkdir -p "$seeds" "$build/findings"
"$build/fuzz/velarin_fuzz_seeds" "$seeds"
for target in MountFuzzer GenerateFuzzer; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "== $target for $seconds s"
    "$build/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=20000 -artifact_prefix="$build/findings/$target-" -print_final_stats=1 2>&1 |
        grep -E '^(#[0-9]+.*DONE|Done|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|.*Test unit written)' || true
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$target found a failure; see $build/findings/" >&2; exit 1; }
done
