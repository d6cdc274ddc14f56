#!/usr/bin/env bash
# cmake/startup-symbols.txt still names the plug-in's own start-up functions: every name of its
# "own functions" blocks is a function of the shipped executable. A rename or a removal in the
# code leaves such a name behind, and the function that replaced it is no longer placed with the
# rest of the start-up code; scripts/startup-symbols.sh makes the file anew. The libraries' names
# are not checked: a new Debian revision of a library may drop a few, which costs only memory.
# Usage: startup_symbols_test.sh EXECUTABLE STARTUP_SYMBOLS
set -euo pipefail
exe=$1 symbols=$2
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"

awk '/^#/ { own = /the plug-in.s own functions$/; next } own' "${symbols}" | LC_ALL=C sort -u \
  >"${work}/own"
[[ -s "${work}/own" ]] || fail "${symbols} lists none of the plug-in's own functions"
nm --defined-only --format=posix "${exe}" | awk '{ print $1 }' | LC_ALL=C sort -u >"${work}/defined"
LC_ALL=C comm -23 "${work}/own" "${work}/defined" >"${work}/gone"
if [[ -s "${work}/gone" ]]; then
  fail "$(wc -l <"${work}/gone") of the plug-in's own start-up functions in ${symbols} are gone" \
    "(first: $(head -n 3 "${work}/gone" | tr '\n' ' ')); run scripts/startup-symbols.sh"
fi
echo "ok: the $(wc -l <"${work}/own") start-up functions of the plug-in's own code all exist"
