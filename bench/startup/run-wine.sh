#!/usr/bin/env bash
# Start-up benchmark of the Windows plug-in under Wine, in one run: the plug-in of the preset
# windows against the baseline server built by the same toolchain against the same libraries
# (both static, as everything of that build is), each launched by the Linux driver of the
# release-dynamic build through Wine in a prefix of this run's own. Both are measured as the
# plug-in ships, without their debug information (Wine maps the whole image, debug sections too).
# The figures are those of run.sh; the memory is the Wine process's, Wine's own code included
# for both.
# Usage: bench/startup/run-wine.sh [runs]        (not part of ctest)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-15}"
jobs="${JOBS:-$(nproc)}"

windows=build/windows
dynamic=build/release-dynamic
cmake --preset windows -DVN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "${windows}" --target vantor-provider-dyn startup_baseline -j "${jobs}"
cmake -S . -B "${dynamic}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_STATIC_LINK=OFF \
  -DVN_BUILD_TESTS=OFF >/dev/null
cmake --build "${dynamic}" --target startup_bench -j "${jobs}"

prefix=$(mktemp -d)
stripped=$(mktemp -d)
wine_sh=tests/windows/wine.sh
trap 'bash "${wine_sh}" stop "${prefix}"; rm -rf "${stripped}"' EXIT
bash "${wine_sh}" start "${prefix}"
plugin="${stripped}/vantor-provider-dyn.exe"
baseline="${stripped}/startup_baseline.exe"
x86_64-w64-mingw32-objcopy --strip-debug "${windows}/src/vantor-provider-dyn.exe" "${plugin}"
x86_64-w64-mingw32-objcopy --strip-debug "${windows}/bench/startup/startup_baseline.exe" \
  "${baseline}"
for exe in "${plugin}" "${baseline}"; do
  printf '%-24s %s bytes\n' "$(basename "${exe}")" "$(stat -c %s "${exe}")"
done
echo

# Wine itself, without the script's warm-up check before every launch.
"${dynamic}/bench/startup/startup_bench" --runs "${runs}" \
  --launcher "env WINEPREFIX=${prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine" \
  --baseline baseline-windows \
  plugin-windows="${plugin}" baseline-windows="${baseline}"
