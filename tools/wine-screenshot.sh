#!/usr/bin/env bash
# Starts a Windows program under Wine on the current X display, waits for
# its window titled "Velarin" and saves a picture of it.
#   tools/wine-screenshot.sh PROGRAM.exe OUTPUT.png
set -euo pipefail
program=$1
output=$2
# A Wine server left from earlier runs has no display; start afresh and end
# with no Wine process left behind.
wineserver -k 2>/dev/null || true
wineserver -w
trap 'wineserver -k 2>/dev/null || true' EXIT
WINEDEBUG=-all wine "$program" >/dev/null 2>&1 &
window=""
for _ in $(seq 90); do
    window=$(xwininfo -root -tree | awk '/"Velarin"/ { print $1; exit }')
    [ -n "$window" ] && break
    sleep 1
done
if [ -z "$window" ]; then
    echo "Wine: no window titled Velarin appeared" >&2
    exit 1
fi
sleep 3
import -window "$window" "$output"
echo "Wine: velarin.exe shows its window \"Velarin\" ($output)"
