#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build (g++), then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang 14), so that every run
# exercises both compilers. Each build also replays the fuzz harnesses' seed corpora.
# Installs the export tests' tools where it can: Debian's chromium and gdal-bin, and the
# Khronos glTF validator, the 3D Tiles validator and puppeteer-core (npm). Ends with CTest's
# summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" --test-tools release sanitize
# The Khronos glTF validator, the 3D Tiles validator and puppeteer-core, exactly as the
# committed lock file names them, into a git-ignored folder; puppeteer drives Debian's
# chromium and downloads no browser of its own. Without npm those tests are skipped and say why.
# In CI (CI=true) a tool that cannot be installed fails the command: a green run there means
# that every export check ran.
missing_tool() {
  if [ "${CI:-}" = true ]; then
    echo "== $1: CI needs every test tool" >&2
    exit 1
  fi
  echo "== $1: the tests that need it will be skipped" >&2
}
if command -v npm >/dev/null 2>&1; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$root/tools/node" --no-audit --no-fund --loglevel=error >/dev/null ||
    missing_tool "the node tools (glTF and 3D Tiles validators, puppeteer-core) could not be installed"
else
  missing_tool "npm not found"
fi
for tool in chromium gdalinfo gdaldem; do
  command -v "$tool" >/dev/null 2>&1 || missing_tool "$tool not found"
done
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
echo "== sanitizer build, clang (build-asan)"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure
echo "== release build, g++ (build)"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
