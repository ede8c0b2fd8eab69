#!/usr/bin/env bash
# Regenerates docs/example-world-layers.png, the picture of the example world's layers: compiles
# examples/layout.json into a temporary directory, exports it with --format layers, and puts
# the colour channels of every splat pack (its first three layers as red, green and blue) and
# the hillshade side by side. Needs GDAL's tools (Debian gdal-bin).
# Usage: tools/make-layers-image.sh [build directory]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
command -v gdalbuildvrt >/dev/null || { echo "gdalbuildvrt not found: apt-get install gdal-bin" >&2; exit 1; }
cmake --build "$build" --target veldrane veldrane-export >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/veldrane" compile --layout "$root/examples/layout.json" --output "$work/world" >/dev/null
"$build/veldrane-export" --input "$work/world" --output "$work/layers" --format layers >/dev/null
size=$(gdalinfo "$work/layers/hillshade.png" | sed -n 's/^Size is \([0-9]*\), \([0-9]*\)$/\1 \2/p')
read -r width height <<<"$size"
gap=8
panels=("$work/layers"/splat/splat-*.png "$work/layers/hillshade.png")
tiles=()
left=0
for panel in "${panels[@]}"; do
    tile="$work/tile-${#tiles[@]}.tif"
    # Three bands each (the packs' r, g and b; the hillshade's gray three times), placed at
    # their column of the picture by a made-up georeference.
    if [[ $panel == *hillshade.png ]]; then bands=(-b 1 -b 1 -b 1); else bands=(-b 1 -b 2 -b 3); fi
    gdal_translate -q --config GDAL_PAM_ENABLED NO "${bands[@]}" -colorinterp red,green,blue -a_ullr "$left" 0 $((left + width)) "-$height" \
        "$panel" "$tile"
    tiles+=("$tile")
    left=$((left + width + gap))
done
gdalbuildvrt -q -srcnodata None -vrtnodata "255 255 255" -te 0 "-$height" $((left - gap)) 0 "$work/all.vrt" "${tiles[@]}"
gdal_translate -q --config GDAL_PAM_ENABLED NO -of PNG "$work/all.vrt" "$work/example-world-layers.png"
mv "$work/example-world-layers.png" "$root/docs/example-world-layers.png"
