#!/usr/bin/env bash
# Makes the program's icon as PNG files at 48, 128 and 256 pixels from
# resources/icons/telvane.svg (rsvg-convert, from librsvg2-bin). Run from
# anywhere after changing the SVG; the PNGs are kept in the repository.
set -euo pipefail
dir="$(cd "$(dirname "$0")/.." && pwd)/resources/icons"
for size in 48 128 256; do
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$dir/telvane-$size.png" "$dir/telvane.svg"
done
