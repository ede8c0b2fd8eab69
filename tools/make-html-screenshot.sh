#!/usr/bin/env bash
# Regenerates docs/example-world-3d.png, the README's picture of the example world's html page:
# compiles examples/layout.json into a temporary directory, exports it with
# veldrane-export --format html and photographs the page in Debian's chromium through the
# browser tests' driver (tests/export/html_page_driver.js; tools/run-tests.sh installs both).
# Usage: tools/make-html-screenshot.sh [build directory]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target veldrane veldrane-export >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/veldrane" compile --layout "$root/examples/layout.json" --output "$work/world" >/dev/null
"$build/veldrane-export" --input "$work/world" --output "$work/example.html" --format html
cat >"$work/request.json" <<JSON
{"page": "$work/example.html", "chromium": "/usr/bin/chromium", "node_modules": "$root/tools/node/node_modules",
 "points": [], "viewport": [960, 600], "resize": [800, 500], "screenshot": "$work/example-world-3d.png"}
JSON
node "$root/tests/export/html_page_driver.js" "$work/request.json" "$work/result.json"
mv "$work/example-world-3d.png" "$root/docs/example-world-3d.png"
