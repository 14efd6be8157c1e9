#!/usr/bin/env bash
# Scales the icon's source picture to one size of the desktop's icon theme.
#   tools/scale-icon.sh SOURCE.png SIZE OUTPUT.png
set -euo pipefail
/usr/bin/convert "$1" -resize "$2x$2" -strip "$3"
