#!/usr/bin/env bash
# Writes cmake/startup-symbols.txt: the functions the shipped executable runs from its start until
# it idles, as a host drives it, one mangled name a line. The shipped link places them side by
# side at the start of the code, in the file's order (lld's --symbol-ordering-file), so that
# starting touches a few dense pages of the executable instead of pages all over it: the kernel
# maps a file 64 KiB at a time around each fault, and scattered start-up code kept most of the
# text resident.
#
# The names come from valgrind's callgrind, which names every function that ran. A name that no
# longer exists is skipped by the linker, and code that is new since the file was made is placed
# as usual, so a stale file costs only memory; run this again after large changes of what runs
# at start (bench/startup/run.sh shows the idle memory).
# Usage: scripts/startup-symbols.sh   (needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || {
  echo "startup-symbols.sh: needs valgrind (apt-get install valgrind)" >&2
  exit 1
}
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vantor-provider-dyn vantor-devhost -j "${JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
plugin=$PWD/build/release/src/vantor-provider-dyn
devhost=$PWD/build/release/tools/devhost/vantor-devhost

# What the devhost starts: the plug-in under callgrind, which writes what ran before the host's
# Shutdown call (the controller's handler) to VN_PROFILE.1 and the rest to VN_PROFILE at exit.
printf '%s\n' '#!/bin/sh' \
  "exec valgrind --quiet --tool=callgrind --demangle=no --compress-strings=no \\" \
  "  --dump-before='*ShutdownEPN4grpc13ServerContext*' \\" \
  "  --callgrind-out-file=\"\${VN_PROFILE}\" '${plugin}'" >"${work}/plugin"
chmod +x "${work}/plugin"

# profile NAME DEVHOST_ARGUMENT...: a run of the devhost, its profiles in NAME.1 and NAME.
profile() {
  local name=$1
  shift
  "${devhost}" --timeout 120 --env "VN_PROFILE=${work}/${name}" "$@" >"${work}/devhost.log" \
    2>&1 || {
    cat "${work}/devhost.log" >&2
    exit 1
  }
}
profile plain --plain "${work}/plugin" handshake health shutdown
profile mtls "${work}/plugin" handshake health schema shutdown

# Function entries read "fn=NAME"; callgrind marks recursion levels with "'N" and names code
# without a symbol by its address.
functions() {
  sed -nE 's/^fn=(.*)$/\1/p' "$@" | sed -E "s/'[0-9]+$//" | grep -v '^0x' | LC_ALL=C sort -u
}
# Each phase adds the functions that no earlier one ran, so that what every start runs comes
# first: start-up and health over plain TCP, then what automatic mutual TLS and the schema call
# add, then the shutdown.
: >"${work}/listed"
: >"${work}/ordered"
for phase in "plain.1" "mtls.1" "plain mtls"; do
  read -r -a files <<<"${phase}"
  (cd "${work}" && functions "${files[@]}") | LC_ALL=C comm -23 - "${work}/listed" >"${work}/new"
  cat "${work}/new" >>"${work}/ordered"
  LC_ALL=C sort -u "${work}/listed" "${work}/new" -o "${work}/listed"
done
cp "${work}/ordered" cmake/startup-symbols.txt
echo "cmake/startup-symbols.txt: $(wc -l <cmake/startup-symbols.txt) functions" >&2
