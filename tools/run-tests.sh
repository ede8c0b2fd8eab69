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
# committed lock file names them, into a git-ignored folder; puppeteer drives Debian's chromium and downloads no browser
# of its own. Without npm those tests are skipped and say why.
if command -v npm >/dev/null 2>&1; then
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$root/tools/node" --no-audit --no-fund --loglevel=error >/dev/null ||
    echo "== the node tools could not be installed: the validator and browser tests will be skipped" >&2
else
  echo "== npm not found: the validator and browser tests will be skipped" >&2
fi
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
echo "== sanitizer build, clang (build-asan)"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure
echo "== release build, g++ (build)"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
