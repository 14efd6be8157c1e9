#!/usr/bin/env bash
# Fuzzing with clang's libFuzzer.
#
#   ./fuzz.sh [SECONDS [TARGET...]]  runs each target (default: all) for
#       SECONDS (default 180) in a fast build with UndefinedBehaviorSanitizer,
#       starting from the committed corpus in fuzz/corpus/ and the
#       builder-made seeds; new inputs go to build/fuzz/corpus/. Prints
#       executions, speed and coverage.
#   ./fuzz.sh --replay   runs every seed, committed input and input found
#       since once in a build with AddressSanitizer (which also finds leaks)
#       and UndefinedBehaviorSanitizer.
#   ./fuzz.sh --merge    minimises the committed corpus together with the
#       inputs found since into fuzz/corpus/.
#
# Any crash, sanitizer report, leak, time-out or memory blow-up makes it
# exit with status 1 and name the input that shows it.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
ensure_packages cmake make clang libclang-rt-dev

targets=(MountFuzzer GenerateFuzzer ExtractFuzzer)
limits=(-timeout=20 -rss_limit_mb=2048 -max_len=20000)

# build DIRECTORY SANITIZERS: configures and builds the targets with clang.
build() {
    CC=clang CXX=clang++ cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELARIN_BUILD_FUZZERS=ON \
        -DVELARIN_BUILD_TESTS=OFF -DVELARIN_BUILD_GUI=OFF -DVELARIN_SANITIZE=OFF -DVELARIN_WERROR=ON \
        -DCMAKE_CXX_FLAGS="-fsanitize=$2 -fno-sanitize-recover=all -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$2" >/dev/null
    cmake --build "$1" -j"$(nproc)" >/dev/null
    mkdir -p "$1/seeds" "$1/findings" "$1/logs"
    "$1/fuzz/velarin_fuzz_seeds" "$1/seeds"
}

# stat NAME: a figure from the final statistics in $log.
stat() { sed -n "s/^stat::$1: *//p" "$log"; }

# run BUILD TARGET ARGUMENTS...: runs a target, reports a failure and its input.
run() {
    local build=$1 target=$2
    shift 2
    local log="$build/logs/$target.log"
    local status=0
    "$build/fuzz/$target" "${limits[@]}" -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$@" \
        >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        grep -E '==[0-9]+==|SUMMARY|runtime error|Test unit written|ERROR: libFuzzer' "$log" | head -n 20 >&2 || true
        local input
        input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
        echo "$target failed (status $status) on the input saved as ${input:-(none; see $log)}" >&2
        exit 1
    fi
}

case "${1:-}" in
--replay)
    build=build/fuzz-asan
    build "$build" address,undefined
    for target in "${targets[@]}"; do
        inputs=("$build/seeds" fuzz/corpus/"$target")
        [ -d "build/fuzz/corpus/$target" ] && inputs+=("build/fuzz/corpus/$target")
        run "$build" "$target" -runs=0 "${inputs[@]}"
        echo "$target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$target.log") inputs replayed"
    done
    ;;
--merge)
    build=build/fuzz
    build "$build" undefined
    for target in "${targets[@]}"; do
        merged=$(mktemp -d)
        mkdir -p "$build/corpus/$target"
        run "$build" "$target" -merge=1 "$merged" fuzz/corpus/"$target" "$build/corpus/$target" "$build/seeds"
        rm -rf fuzz/corpus/"$target"
        mkdir -p fuzz/corpus
        mv "$merged" fuzz/corpus/"$target"
        chmod 755 fuzz/corpus/"$target"
        echo "$target: $(find fuzz/corpus/"$target" -type f | wc -l) inputs in fuzz/corpus/$target"
    done
    ;;
*)
    seconds=${1:-180}
    [ $# -gt 1 ] && targets=("${@:2}")
    build=build/fuzz
    build "$build" undefined
    for target in "${targets[@]}"; do
        mkdir -p "$build/corpus/$target" fuzz/corpus/"$target"
        run "$build" "$target" -max_total_time="$seconds" "$build/corpus/$target" fuzz/corpus/"$target" "$build/seeds"
        log="$build/logs/$target.log"
        coverage=$(grep -E '^#[0-9]+.*DONE' "$log" | sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/\1 edges, \2 features, \3 inputs/p')
        echo "$target: $(stat number_of_executed_units) executions in $seconds s, $(stat average_exec_per_sec) per second; coverage $coverage"
    done
    ;;
esac
