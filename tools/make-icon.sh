#!/usr/bin/env bash
# Writes resources/velarin.ico, the program's icon on Windows: a grey
# gradient in the colours of the window with a dark "V", at 48, 32 and 16 pixels.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages imagemagick fonts-dejavu-core

/usr/bin/convert -size 256x256 gradient:'#B2B2B2-#666666' \
    -fill none -stroke '#353535' -strokewidth 12 -draw 'rectangle 6,6 249,249' -stroke none \
    -fill '#353535' -font DejaVu-Sans-Bold -pointsize 230 -gravity center -annotate +0+8 V \
    -define icon:auto-resize=48,32,16 resources/velarin.ico
echo "Saved resources/velarin.ico"
