#!/usr/bin/env bash
# The shipped executable needs nothing but glibc: every DT_NEEDED entry of its dynamic section is
# one of glibc's libraries, and it carries no RPATH or RUNPATH into folders of the build machine.
# Usage: linked_libraries_test.sh EXECUTABLE
set -euo pipefail
exe=$1
glibc=(libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 libresolv.so.2 ld-linux-x86-64.so.2)

dynamic=$(readelf --dynamic --wide "${exe}")
needed=$(sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p' <<<"${dynamic}")
if [[ -z "${needed}" ]]; then
  echo "FAIL: ${exe} has no DT_NEEDED entries; is it a dynamically linked executable?"
  exit 1
fi
status=0
while read -r library; do
  allowed=false
  for g in "${glibc[@]}"; do
    [[ "${library}" == "${g}" ]] && allowed=true
  done
  if [[ "${allowed}" == true ]]; then
    echo "ok: ${library}"
  else
    echo "FAIL: ${exe} needs ${library}, which is not part of glibc"
    status=1
  fi
done <<<"${needed}"
if grep -E '\((RPATH|RUNPATH)\)' <<<"${dynamic}"; then
  echo "FAIL: ${exe} carries a library search path"
  status=1
fi
exit "${status}"
