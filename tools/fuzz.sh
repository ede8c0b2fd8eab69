#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang 14, build-fuzz/) once, then runs one of them for a
# number of seconds over its corpus: the seeds made from the test fixtures and the example
# world, plus what earlier runs kept. Exits non-zero on a crash, hang, leak or running out of
# memory (the input is saved under build-fuzz/fuzz/artifacts/), and prints libFuzzer's final
# statistics. Usage: tools/fuzz.sh TARGET SECONDS   (targets: json schema bundle heightmap package
# canonical)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh TARGET SECONDS" >&2; exit 2
fi
target=$1 seconds=$2
if [ ! -f "$root/fuzz/fuzz_$target.cpp" ]; then
  echo "fuzz: unknown target $target" >&2; exit 2
fi
"$root/tools/setup.sh" fuzz
dir="$root/build-fuzz/fuzz"
binary="$dir/fuzz_$target"
[ -x "$binary" ] || { echo "fuzz: no harness $target in this build" >&2; exit 2; }
"$dir/fuzz_seeds" "$dir/seeds" >/dev/null
mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
# Inputs as large as the largest seed: the example world's bundles are tens of kilobytes.
case "$target" in
  bundle|package|canonical) max_len=65536 ;;
  *) max_len=16384 ;;
esac
exec "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -max_len="$max_len" \
  -dict="$root/fuzz/fuzz_$target.dict" -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target/" \
  "$dir/corpus/$target" "$dir/seeds/$target"
