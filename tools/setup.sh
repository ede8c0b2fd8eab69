#!/usr/bin/env bash
# Installs the Debian packages the project needs (only when one is missing), then
# configures and builds. Usage: tools/setup.sh [release|sanitize ...]  (default: release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake make g++ pkg-config git
  libzip-dev libspng-dev libssl-dev zlib1g-dev liblzma-dev libbz2-dev
  libfast-float-dev libfmt-dev libutf8proc-dev libpcre2-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

jobs=$(nproc 2>/dev/null || echo 2)
configs=("$@"); ((${#configs[@]})) || configs=(release)
for config in "${configs[@]}"; do
  case "$config" in
    release)  dir="$root/build";      flags=(-DVELDRANE_SANITIZE=OFF) ;;
    sanitize) dir="$root/build-asan"; flags=(-DVELDRANE_SANITIZE=ON) ;;
    *) echo "setup: unknown configuration $config" >&2; exit 2 ;;
  esac
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=None "${flags[@]}" >&2
  fi
  cmake --build "$dir" -j "$jobs" >&2
done
