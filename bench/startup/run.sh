#!/usr/bin/env bash
# Start-up benchmark of the plug-in against a minimal gRPC server of the same libraries, in one
# run: exec to the handshake line and to the first answered health check (plain TCP and automatic
# mutual TLS), idle resident memory, and the health-check round trip through the devhost client.
# The plug-in carries the Dyn client and its libcurl; it is measured as shipped (the release
# preset: static and position independent, every library inside) and dynamically linked (the
# system's shared libraries, Debian's libcurl among them). The baseline is measured dynamically
# linked, linked as the shipped plug-in is (baseline-archives) and static at a fixed address
# (baseline-static). Figures are medians; the executables take turns.
# Usage: bench/startup/run.sh [runs]        (not part of ctest)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-15}"
jobs="${JOBS:-$(nproc)}"

# The release preset links as shipped; the dynamic build is this script's own.
static=build/release
dynamic=build/release-dynamic
cmake --preset release >/dev/null
cmake --build "${static}" --target vantor-provider-dyn -j "${jobs}"
cmake -S . -B "${dynamic}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_STATIC_LINK=OFF \
  -DVN_BUILD_TESTS=OFF >/dev/null
cmake --build "${dynamic}" --target vantor-provider-dyn startup_bench startup_baseline \
  startup_baseline_archives startup_baseline_static -j "${jobs}"

for exe in "${dynamic}/src/vantor-provider-dyn" "${static}/src/vantor-provider-dyn" \
  "${dynamic}/bench/startup/startup_baseline" "${dynamic}/bench/startup/startup_baseline_archives" \
  "${dynamic}/bench/startup/startup_baseline_static"; do
  shared=$(ldd "${exe}" 2>/dev/null | grep -c '=>' || true)
  printf '%-52s %3d shared libraries, %s bytes\n' "${exe}" "${shared}" "$(stat -c %s "${exe}")"
done
echo

"${dynamic}/bench/startup/startup_bench" --runs "${runs}" \
  --baseline baseline-static --baseline baseline-archives --baseline baseline-dynamic \
  plugin-dynamic="${dynamic}/src/vantor-provider-dyn" \
  plugin-shipped="${static}/src/vantor-provider-dyn" \
  baseline-dynamic="${dynamic}/bench/startup/startup_baseline" \
  baseline-archives="${dynamic}/bench/startup/startup_baseline_archives" \
  baseline-static="${dynamic}/bench/startup/startup_baseline_static"
