#!/usr/bin/env bash
# Builds in Release, runs the benchmarks, then times velarin-cli generate end
# to end against the I/O floor on the same files in the same run: reading
# both dumps and writing one copy with an fsync; and velarin-cli merge of two
# and of three flaky reads against reading the reads and writing one copy.
# Each tool and its floor are timed in turns. Prints medians, ratios and the
# peak memory of each run.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages cmake make g++ libbenchmark-dev time

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELARIN_BUILD_TESTS=OFF -DVELARIN_BUILD_GUI=OFF \
    -DVELARIN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== Benchmarks"
"$build/bench/velarin_benchmarks"

work=$(mktemp -d "${TMPDIR:-/tmp}/velarin-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/velarin_make_dumps" "$work"
cli="$build/src/velarin-cli"

runs=15
# Stops the script after a failed run of the command `$1`, with what the
# run said. Runs keep their output to themselves: warnings would repeat on
# every run.
failed() {
    cat "$work/stderr" >&2
    echo "$1 failed; nothing measured" >&2
    exit 1
}

# Times one run of a command in microseconds, into `elapsed_us`.
time_once() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$work/stderr" || failed "$*"
    end=$(date +%s%N)
    elapsed_us=$(((end - start) / 1000))
}

# Prints the median of the given microseconds in milliseconds.
median_ms() {
    printf '%s\n' "$@" | sort -n | awk -v n="$#" 'NR == int((n + 1) / 2) { printf "%.2f", $1 / 1000 }'
}

# Times the floor and the tool in turns, run for run, so that whatever
# drifts on the machine over the runs (the disk's cache, memory handed back
# to the host) weighs on both alike; sets `floor` and `tool` to their
# medians in milliseconds.
time_in_turns() {
    local floor_runs=() tool_runs=() i
    for ((i = 0; i < runs; i++)); do
        time_once "$1"
        floor_runs+=("$elapsed_us")
        time_once "$2"
        tool_runs+=("$elapsed_us")
    done
    floor=$(median_ms "${floor_runs[@]}")
    tool=$(median_ms "${tool_runs[@]}")
}

io_floor() {
    cat "$work/xbox.bin" "$work/halvorn.bin" >/dev/null
    cp "$work/xbox.bin" "$work/floor.bin"
    sync "$work/floor.bin"
}

generate() {
    "$cli" generate "$work/xbox.bin" "$work/halvorn.bin" "$work/out.bin"
}

# A run that fails says why, and stops the script before any figure is printed.
generate >/dev/null 2>"$work/stderr" || failed "velarin-cli generate on the benchmark dumps"

echo
echo "== End to end ($runs runs each, in turns, medians)"
time_in_turns io_floor generate
echo "I/O floor (read both dumps, write one with fsync): $floor ms"
echo "velarin-cli generate:                            $tool ms"
awk -v t="$tool" -v f="$floor" 'BEGIN { printf "ratio: %.2f (goal <= 1.0)\n", t / f }'

# Runs a program once and sets `peak_mb` to its peak resident memory in MB.
# A failed run is told with how it ended, which time(1) records.
measure_peak() {
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { sed -n '/^Command /p' "$work/time" >>"$work/stderr"; failed "$*"; }
    peak_mb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time" |
        awk '{ printf "%.1f", $1 / 1000 }')
}

# Two images of 17.3 MB, the two dumps; the check keeps digests of the pages, not a copy.
measure_peak "$cli" generate "$work/xbox.bin" "$work/halvorn.bin" "$work/out.bin"
echo "peak memory of velarin-cli generate: $peak_mb MB (goal <= 38 MB)"

reads=("$work/read1.bin" "$work/read2.bin" "$work/read3.bin")
for count in 2 3; do
    merge_floor() {
        cat "${reads[@]:0:count}" >/dev/null
        cp "$work/read1.bin" "$work/floor.bin"
        sync "$work/floor.bin"
    }
    merge() {
        "$cli" merge "${reads[@]:0:count}" "$work/merged.bin"
    }
    time_in_turns merge_floor merge
    echo
    echo "I/O floor (read $count reads, write one with fsync):  $floor ms"
    echo "velarin-cli merge of $count reads:                   $tool ms"
    awk -v t="$tool" -v f="$floor" 'BEGIN { printf "ratio: %.2f (goal <= 1.5)\n", t / f }'
    # One image for each read, and no more: the merge is made in the first.
    measure_peak "$cli" merge "${reads[@]:0:count}" "$work/merged.bin"
    awk -v m="$peak_mb" -v n="$count" \
        'BEGIN { printf "peak memory of velarin-cli merge: %.1f MB (goal <= %.1f MB, an image per read and one)\n", m, (n + 1) * 17.3 }'
done
echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
