#!/usr/bin/env bash
# The house-style checks CI runs before building: every C++ file formatted as .clang-format says
# (clang-format 14), and clang-tidy's curated checks (.clang-tidy, clang 19) clean on src/ and
# tools/. Both fail on the first finding; `clang-format-14 -i FILE` fixes what the first reports.
# Usage: scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

echo "== lint: clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

echo "== lint: clang-tidy"
# The lint preset only configures with clang 19 for its compilation database; of the build, only
# the generated protocol headers are needed. Units found clean before, unchanged, are not checked
# again (scripts/clang-tidy-cached.py says what decides that).
cmake --preset lint >/dev/null
mapfile -t generated < <(ninja -C build/lint -t targets all | grep -oE '^[^:/][^:]*\.pb\.h' | sort -u)
ninja -C build/lint "${generated[@]}" >/dev/null
python3 scripts/clang-tidy-cached.py build/lint . "${JOBS:-$(nproc)}" build/lint/clang-tidy.log \
  '(src|tools)/' || {
  grep -E ': (error|warning):' -A3 build/lint/clang-tidy.log | sed "s|$PWD/||" >&2
  echo "clang-tidy found the problems above (full log: build/lint/clang-tidy.log)" >&2
  exit 1
}
