#!/usr/bin/env bash
# Draws Velarin's icon once: resources/velarin-icon.png, a grey gradient in
# the colours of the window with a dark "V", 256 pixels square. Every other
# form of the icon is made from that picture: here resources/velarin.ico for
# Windows and resources/velarin_icon.xpm, the window's own icon on Linux, at
# 16, 32 and 48 pixels; at build time the PNG icons of the desktop
# (tools/scale-icon.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
ensure_packages imagemagick fonts-dejavu-core

/usr/bin/convert -size 256x256 gradient:'#B2B2B2-#666666' \
    -fill none -stroke '#353535' -strokewidth 12 -draw 'rectangle 6,6 249,249' -stroke none \
    -fill '#353535' -font DejaVu-Sans-Bold -pointsize 230 -gravity center -annotate +0+8 V \
    -strip resources/velarin-icon.png
/usr/bin/convert resources/velarin-icon.png -define icon:auto-resize=48,32,16 resources/velarin.ico
{
    echo "/* Velarin's icon at 16, 32 and 48 pixels, made by tools/make-icon.sh. */"
    for size in 16 32 48; do
        /usr/bin/convert resources/velarin-icon.png -resize "${size}x$size" -colors 64 xpm:- |
            sed "s/^static .*\[\] = {/static const char* const velarin_icon_${size}_xpm[] = {/"
    done
} >resources/velarin_icon.xpm
echo "Saved resources/velarin-icon.png, resources/velarin.ico and resources/velarin_icon.xpm"
