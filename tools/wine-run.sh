#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests, as `wine` does, with its
# output and exit status unchanged.
#   tools/wine-run.sh PROGRAM.exe [ARGUMENT ...]
#
# Wine on a busy machine now and then ends a program as it starts: the run
# fails at once and prints nothing. Every program the tests run prints
# something, whether it passes or fails, so a run that fails printing nothing
# was never started; it is started again, twice at most, and standard error
# says so in a line that begins "wine-run.sh: started again".
set -uo pipefail
attempts=3
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for ((attempt = 1; ; attempt++)); do
    wine "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq "$attempts" ]; then
        break
    fi
    echo "wine-run.sh: started again: $1 ended with exit status $status, printing nothing" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
