#!/usr/bin/env bash
# Installs the Debian packages the project needs (only when one is missing), then configures
# and builds. Usage: tools/setup.sh [--program] [release|sanitize|fuzz ...]  (default: release)
#   release   build/       g++, optimised
#   sanitize  build-asan/  clang 14 with AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz      build-fuzz/  clang 14 with libFuzzer and both sanitizers; builds the harnesses only
# --program builds only what the programs need (the executables), not tests, tools or benchmarks.
# --test-tools also installs what the export tests check their files with where it can
#   (Debian's chromium for the html page, gdal-bin for the heightmaps); without them those
#   tests are skipped and say why.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

program_only=0
test_tools=0
configs=()
for argument in "$@"; do
  case "$argument" in
    --program) program_only=1 ;;
    --test-tools) test_tools=1 ;;
    release|sanitize|fuzz) configs+=("$argument") ;;
    *) echo "setup: unknown configuration $argument" >&2; exit 2 ;;
  esac
done
((${#configs[@]})) || configs=(release)

packages=(cmake make g++ pkg-config git
  libzip-dev libspng-dev libtiff-dev libssl-dev zlib1g-dev liblzma-dev libbz2-dev
  libfast-float-dev libfmt-dev libutf8proc-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgeos-dev           # road and hedgerow ribbons (buffers) of the exports
  libmeshoptimizer-dev  # level of detail of the exports' meshes
  libgeotiff-dev        # GeoTIFF keys of the exported rasters
  libjs-three)  # three.js, built into veldrane-export's html pages
for config in "${configs[@]}"; do
  # The sanitizer and fuzzing builds use clang and its runtime libraries.
  [ "$config" = release ] || { packages+=(clang-14 libclang-rt-14-dev); break; }
done

optional=()
((test_tools)) && optional=(chromium gdal-bin)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=() missing_optional=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in ${optional[@]+"${optional[@]}"}; do installed "$p" || missing_optional+=("$p"); done
if ((${#missing[@]} + ${#missing_optional[@]})); then
  echo "setup: installing ${missing[*]} ${missing_optional[*]}" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Another apt-get or an unattended upgrade may hold the package manager's locks: wait for
  # them (up to ten minutes each) instead of failing at once.
  apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  updated=0
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    # The package lists' lock is not covered by DPkg::Lock::Timeout: try again while it is held.
    if "${apt[@]}" update -qq >&2; then updated=1; break; fi
    echo "setup: apt-get update failed (attempt $attempt of 10), trying again in a minute" >&2
    sleep 60
  done
  ((updated)) || echo "setup: apt-get update failed; installing from the lists there are" >&2
  ((${#missing[@]} == 0)) ||
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >&2
  if ((${#missing_optional[@]})) &&
     ! "${apt[@]}" install -y --no-install-recommends "${missing_optional[@]}" >&2; then
    # In CI a green run must mean that every export check ran.
    if [ "${CI:-}" = true ]; then
      echo "setup: could not install ${missing_optional[*]}, which the tests need in CI" >&2
      exit 1
    fi
    echo "setup: could not install ${missing_optional[*]}: the tests that need them will be skipped" >&2
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
for config in "${configs[@]}"; do
  targets=()
  case "$config" in
    release)  dir="$root/build";      cc=gcc;      cxx=g++;        flags=(-DVELDRANE_SANITIZE=OFF) ;;
    sanitize) dir="$root/build-asan"; cc=clang-14; cxx=clang++-14; flags=(-DVELDRANE_SANITIZE=ON) ;;
    fuzz)     dir="$root/build-fuzz"; cc=clang-14; cxx=clang++-14; flags=(-DVELDRANE_FUZZ=ON -DVELDRANE_BENCH=OFF)
              targets=(fuzzers) ;;
  esac
  # A build directory configured with another compiler is configured afresh.
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=$cc CXX=$cxx cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=None "${flags[@]}" >&2
  fi
  if ((program_only)); then
    targets=(veldrane)
    # The programs beside veldrane, where this build defines them; the help list is read
    # whole, so that no pipe breaks under cmake.
    help=$(cmake --build "$dir" --target help)
    for program in veldrane-preview veldrane-export; do
      grep -q "\.\.\. $program\$" <<<"$help" && targets+=("$program")
    done
  fi
  cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"} >&2
done
