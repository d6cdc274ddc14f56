#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang 19) and runs each one for a bounded time, all at
# once, starting from the committed seed corpus (and the target's dictionary, X.dict beside its
# corpus folder X, where it has one). New inputs go to a working corpus in the build
# folder; crashes are written there as crash-* files and make the script fail.
# Usage: scripts/fuzz.sh [seconds per target]   (default 60)
# Environment: VN_FUZZ_BUILD_DIR  an already configured fuzz build folder (default: the preset's)
#              VN_JOBS            build parallelism (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${VN_FUZZ_BUILD_DIR:-build/fuzz}"
if [[ -z "${VN_FUZZ_BUILD_DIR:-}" ]]; then
  cmake --preset fuzz >/dev/null
fi

# target name -> seed corpus folder
declare -A corpus=(
  [values_msgpack_decode_fuzz]=fuzz/values/corpus/msgpack_decode
  [values_json_decode_fuzz]=fuzz/values/corpus/json_decode
  [values_type_json_fuzz]=fuzz/values/corpus/type_json
  [shims_flatmap_fuzz]=fuzz/shims/corpus/flatmap
  [shims_state_json_fuzz]=fuzz/shims/corpus/state_json
  [dynapi_answers_fuzz]=fuzz/dynapi/corpus/answers
  [emulator_request_fuzz]=fuzz/emulator/corpus/request
  [provider_calls_fuzz]=fuzz/provider/corpus/calls
)
targets=("${!corpus[@]}")
cmake --build "${build}" --target "${targets[@]}" -j "${VN_JOBS:-6}"

pids=()
for target in "${targets[@]}"; do
  work="${build}/fuzz-work/${target}"
  mkdir -p "${work}/corpus"
  binary="$(find "${build}/fuzz" -name "${target}" -type f -perm -u+x | head -n 1)"
  # A target's dictionary, when it has one, lies beside its corpus folder: corpus/X -> X.dict.
  seeds="${corpus[${target}]}"
  dict="$(dirname "$(dirname "${seeds}")")/$(basename "${seeds}").dict"
  dict_flag=()
  if [[ -f "${dict}" ]]; then dict_flag=(-dict="$PWD/${dict}"); fi
  (
    cd "${work}"
    "$OLDPWD/${binary}" -max_total_time="${seconds}" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 "${dict_flag[@]}" corpus "$OLDPWD/${seeds}" >log 2>&1
  ) &
  pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  log="${build}/fuzz-work/${target}/log"
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "${log}" | grep -o '[0-9]*$' || true)"
  echo "${target}: ${result}, ${runs:-?} executions (log: ${log})"
done
exit "${status}"
