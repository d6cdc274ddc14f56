#!/usr/bin/env bash
# Writes cmake/startup-symbols.txt: the functions the shipped executable runs from its start until
# it idles, as a host drives it, one mangled name a line. The shipped link places them side by
# side at the start of the code, in the file's order (lld's --symbol-ordering-file), so that
# starting touches a few dense pages of the executable instead of pages all over it: the kernel
# maps a file 64 KiB at a time around each fault, and scattered start-up code kept most of the
# text resident.
#
# The names come from valgrind's callgrind, which names every function that ran. Each phase's
# names come in two blocks, the libraries' and the plug-in's own, under a comment line that says
# which (lld skips lines that start with "#"). A name that no longer exists is skipped by the
# linker, and code that is new since the file was made is placed as usual, so a stale file costs
# only memory. The libraries' names change only with their versions and are left as they are;
# the release test (tests/release/startup_symbols_test.sh) fails when one of the plug-in's own
# names is gone, a rename or a removal since the file was made: run this script again then, and
# after large changes of what runs at start (bench/startup/run.sh shows the idle memory).
# Usage: scripts/startup-symbols.sh   (valgrind comes with scripts/deps.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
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
  "  --dump-before='*ControllerServer8ShutdownEPN4grpc*' \\" \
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
# The plug-in's own functions: those that an object or archive of the build folder defines (the
# map names these inputs by paths relative to it, the libraries' by absolute ones).
mapfile -t own_inputs < <(sed -nE \
  's/^ +([0-9a-f]+ +){3}[0-9]+ +([^/ ][^ (]*\.[ao])(\([^)]*\))?:\(.*$/\2/p' \
  build/release/src/vantor-provider-dyn.map | LC_ALL=C sort -u)
(cd build/release && nm --defined-only --format=posix "${own_inputs[@]}") |
  awk '$2 ~ /^[TtWw]$/ { print $1 }' | LC_ALL=C sort -u >"${work}/own"

# Each phase adds the functions that no earlier one ran, so that what every start runs comes
# first: start-up and health over plain TCP, then what automatic mutual TLS and the schema call
# add, then the shutdown.
: >"${work}/listed"
: >"${work}/ordered"
phases=("plain.1" "mtls.1" "plain mtls")
titles=("start-up and health over plain TCP" "automatic mutual TLS and the schema" "shutdown")
for i in "${!phases[@]}"; do
  read -r -a files <<<"${phases[i]}"
  (cd "${work}" && functions "${files[@]}") | LC_ALL=C comm -23 - "${work}/listed" >"${work}/new"
  {
    echo "# ${titles[i]}: the libraries' functions"
    LC_ALL=C comm -23 "${work}/new" "${work}/own"
    echo "# ${titles[i]}: the plug-in's own functions"
    LC_ALL=C comm -12 "${work}/new" "${work}/own"
  } >>"${work}/ordered"
  LC_ALL=C sort -u "${work}/listed" "${work}/new" -o "${work}/listed"
done
cp "${work}/ordered" cmake/startup-symbols.txt
echo "cmake/startup-symbols.txt: $(grep -vc '^#' cmake/startup-symbols.txt) functions," \
  "$(LC_ALL=C comm -12 "${work}/listed" "${work}/own" | wc -l) of them the plug-in's own" >&2
