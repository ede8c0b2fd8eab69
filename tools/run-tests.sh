#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build (g++), then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang 14), so that every run
# exercises both compilers. Each build also replays the fuzz harnesses' seed corpora.
# Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" release sanitize
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
echo "== sanitizer build, clang (build-asan)"
ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure
echo "== release build, g++ (build)"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
