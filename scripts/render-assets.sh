#!/usr/bin/env bash
# Renders the bitmap assets from their SVG sources in assets/source.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick; run after editing a source drawing.
set -euo pipefail
cd "$(dirname "$0")/../assets"

rsvg-convert -w 256 -h 256 source/korvella305.svg -o korvella305.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" source/korvella305.svg -o "$tmp/icon-$size.png"
done
convert "$tmp"/icon-{16,24,32,48,64,128,256}.png korvella305.ico

rsvg-convert -w 128 -h 128 source/cow_icon_v1.svg -o ui/cow_icon_v1.png
rsvg-convert -w 128 -h 128 source/calf_icon_v1.svg -o ui/calf_icon_v1.png
rsvg-convert -w 720 -h 470 source/farm_hero_v1.svg -o ui/farm_hero_v1.png
