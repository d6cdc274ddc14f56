#!/usr/bin/env bash
# The shipped executable needs no library of the machine it runs on: it has no program interpreter
# (dynamic loader), names no shared library, carries no library search path, is position
# independent (the kernel places it at a random address) and asks for no kernel newer than 3.2.
# libcurl resolves names through c-ares, as the linker says why it took c-ares's members: glibc's
# resolver would load NSS modules of whatever glibc the machine has, which a static executable
# cannot do safely.
# Usage: linked_libraries_test.sh EXECUTABLE LINKER_WHY_EXTRACT
set -euo pipefail
exe=$1 why=$2
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

headers=$(readelf --file-header --program-headers --wide "${exe}")
grep -q 'Type: *DYN' <<<"${headers}" || fail "${exe} is not position independent"
if grep -q 'INTERP' <<<"${headers}"; then
  fail "${exe} asks for a dynamic loader: $(grep -A1 INTERP <<<"${headers}" | tail -n 1)"
fi
dynamic=$(readelf --dynamic --wide "${exe}")
if grep -E '\((NEEDED|RPATH|RUNPATH)\)' <<<"${dynamic}"; then
  fail "${exe} names shared libraries or a library search path"
fi
abi=$(readelf --notes --wide "${exe}" | sed -nE 's/.*OS: Linux, ABI: ([0-9.]+).*/\1/p')
[[ "${abi}" == 3.2.0 ]] || fail "${exe} asks for kernel ${abi:-?}, not 3.2.0"
# lld's account of why it took each archive member: reference, member taken, symbol.
grep -qE $'libcurl\\.a\\(asyn-ares\\.c\\.o\\)\t[^\t]*libcares\\.a\\(' "${why}" ||
  fail "libcurl does not resolve names through c-ares"
((status == 0)) && echo "ok: ${exe} is static and position independent, for Linux 3.2.0 and later, with c-ares resolving names"
exit "${status}"
