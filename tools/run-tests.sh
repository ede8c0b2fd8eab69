#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build (g++), then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang 14), so that every run
# exercises both compilers. Each build also replays the fuzz harnesses' seed corpora.
# Installs the glTF validator (npm) and gdal-bin for the export tests where it can.
# Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" release sanitize
# The Khronos glTF validator for the export tests, exactly as the committed lock file names
# it, into a git-ignored folder; without npm those tests are skipped and say why.
if command -v npm >/dev/null 2>&1; then
  npm ci --prefix "$root/tools/gltf-validator" --no-audit --no-fund --loglevel=error >/dev/null ||
    echo "== the glTF validator could not be installed: its tests will be skipped" >&2
else
  echo "== npm not found: the glTF validator tests will be skipped" >&2
fi
# gdal-bin for the export tests' gdalinfo checks of the heightmaps (Debian 12: 44 packages,
# 33 MB to fetch, 124 MB installed); where it cannot be installed those tests are skipped.
if ! command -v gdalinfo >/dev/null 2>&1; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends gdal-bin; } >&2 ||
    echo "== gdal-bin could not be installed: the gdalinfo tests will be skipped" >&2
fi
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
echo "== sanitizer build, clang (build-asan)"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure
echo "== release build, g++ (build)"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
