#!/bin/sh
# Renders the program's picture from its SVG source; run after editing icons/quorvane.svg.
set -eu
cd "$(dirname "$0")/icons"
/usr/bin/convert -background none -density 96 quorvane.svg -resize 48x48 \
    -depth 8 -define png:exclude-chunks=date,time -strip quorvane-48.png
