#!/usr/bin/env bash
# Checks the house style (scripts/lint.sh: clang-format and clang-tidy), then builds and tests, by
# default in two builds: the AddressSanitizer and UndefinedBehaviorSanitizer build, with every
# program (benchmarks included, with warnings as errors) and every test, so every test also checks
# memory safety and undefined behaviour; and the release build, as shipped, for its own checks
# (presets release-checks): the shipped executable and what the end-to-end tests (label "e2e") and
# the release checks (label "release") need, which then run against it. Then the
# ThreadSanitizer build (preset tsan): every test again, so that the threads of the plug-in
# server, the Dyn client and the emulator are checked for data races. Then the Windows leg
# (preset windows): the plug-in and the unit tests cross-built for Windows, the tests run under
# Wine, and the end-to-end tests of the release build run against the .exe through Wine. It needs
# the Windows libraries of scripts/mingw-stack.sh; while they are not built yet (deps.sh then
# builds them in the background) the leg is skipped with one line that says so.
# Other presets (release for every test at -O2, debug) can be named instead.
# Usage: scripts/test.sh [preset...]   (default: asan-ubsan release-checks tsan windows);
# JOBS=N caps the parallel compiles and tests (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/lint.sh

presets=("$@")
if ((${#presets[@]} == 0)); then
  presets=(asan-ubsan release-checks tsan windows)
fi
jobs="${JOBS:-$(nproc)}"
# Let ccache hit across clones of the repository in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
for preset in "${presets[@]}"; do
  if [[ "${preset}" == windows ]] && ! bash scripts/mingw-stack.sh prefix >/dev/null 2>&1; then
    echo "== windows: skipped: the Windows libraries are not built yet; scripts/mingw-stack.sh" \
      "is building them in the background (log: $(bash scripts/mingw-stack.sh log))"
    continue
  fi
  if [[ "${preset}" == windows ]]; then
    # Its end-to-end tests are the Linux build's, run against the .exe through Wine.
    cmake --preset release-checks >/dev/null
    cmake --build --preset release-checks -j "${jobs}"
  fi
  echo "== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  echo "== ${preset}: test"
  ctest --preset "${preset}" -j "${jobs}"
done
