#!/usr/bin/env bash
# Start-up benchmark of the plug-in against a minimal gRPC server of the same libraries, in one
# run: exec to handshake line (plain TCP and automatic mutual TLS), idle resident memory, and the
# health-check round trip through the devhost client. The plug-in and the baseline are each
# measured dynamically and statically linked; the figures are medians.
# Usage: bench/startup/run.sh [runs]        (not part of ctest)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-15}"
jobs="${JOBS:-$(nproc)}"

dynamic=build/release
static=build/release-static
cmake --preset release >/dev/null
cmake --build "${dynamic}" --target vantor-provider-dyn startup_bench startup_baseline \
  startup_baseline_static -j "${jobs}"
cmake -S . -B "${static}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_STATIC_LINK=ON \
  -DVN_BUILD_TESTS=OFF -DVN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "${static}" --target vantor-provider-dyn -j "${jobs}"

for exe in "${dynamic}/src/vantor-provider-dyn" "${static}/src/vantor-provider-dyn" \
  "${dynamic}/bench/startup/startup_baseline" "${dynamic}/bench/startup/startup_baseline_static"; do
  printf '%-50s %s\n' "${exe}" "$(file -b "${exe}" | cut -d, -f1-5)"
done
echo

"${dynamic}/bench/startup/startup_bench" --runs "${runs}" \
  --baseline baseline-static --baseline baseline-dynamic \
  plugin-dynamic="${dynamic}/src/vantor-provider-dyn" \
  plugin-static="${static}/src/vantor-provider-dyn" \
  baseline-dynamic="${dynamic}/bench/startup/startup_baseline" \
  baseline-static="${dynamic}/bench/startup/startup_baseline_static"
