#!/usr/bin/env bash
# Builds everything and runs every test, by default in the AddressSanitizer and
# UndefinedBehaviorSanitizer build, so every test also checks memory safety and undefined
# behaviour. Other presets (release, tsan, debug) can be named instead.
# Usage: scripts/test.sh [preset...]   (default: asan-ubsan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

presets=("$@")
if ((${#presets[@]} == 0)); then
  presets=(asan-ubsan)
fi
jobs=$(nproc)
# Let ccache hit across clones of the repository in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
for preset in "${presets[@]}"; do
  echo "== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  echo "== ${preset}: test"
  ctest --preset "${preset}" -j "${jobs}"
done
