#!/usr/bin/env bash
# Regenerates docs/example-world.png, the README's picture of the example world: compiles
# examples/layout.json into a temporary directory and draws it with veldrane-preview.
# Usage: tools/make-preview-image.sh [build directory]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target veldrane veldrane-preview >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/veldrane" compile --layout "$root/examples/layout.json" --output "$work/world" >/dev/null
"$build/veldrane-preview" --input "$work/world" --output "$work/example-world.png" --width 640
mv "$work/example-world.png" "$root/docs/example-world.png"
