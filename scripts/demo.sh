#!/usr/bin/env bash
# Shows the plug-in at work without a Vantor host or a Dyn account: builds it, starts a local
# dyn-emulator (the stand-in for the Dyn REST API), launches the plug-in through vantor-devhost
# exactly as a host does (handshake environment, automatic mutual TLS with a client certificate
# of the host's own) and takes one DNS record through its whole life: made, read, changed,
# replaced, imported and removed, each provider call printed with the Dyn API requests it caused.
# Usage: scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -t 1 ]]; then
  step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
else
  step() { printf '\n== %s\n' "$*"; }
fi

step "1. Installing what the build needs (only what is missing)"
bash scripts/deps.sh
echo "dependencies present"

step "2. Building the plug-in, the host-side client and the emulator (release preset)"
cmake --preset release >/dev/null
cmake --build --preset release --target vantor-provider-dyn vantor-devhost dyn-emulator \
  -j "${JOBS:-$(nproc)}"

build=build/release
plugin="${build}/src/vantor-provider-dyn"
devhost="${build}/tools/devhost/vantor-devhost"
emulator="${build}/tools/dyn-emulator/dyn-emulator"

step "3. Running the plug-in by hand: it refuses, because no host started it"
set +e
"${plugin}" </dev/null
echo "(exit status $?)"
set -e

step "4. Starting the Dyn API emulator with the zone example.com"
emulator_env=$(mktemp)
"${emulator}" --zone example.com >"${emulator_env}" &
emulator_pid=$!
trap 'kill "${emulator_pid}" 2>/dev/null; rm -f "${emulator_env}"' EXIT
# It prints its settings (URL, CA file, control token and a demo login) once it listens.
for _ in $(seq 100); do
  grep -q '^DYN_PASSWORD=' "${emulator_env}" && break
  kill -0 "${emulator_pid}" 2>/dev/null || { echo "the emulator did not start" >&2; exit 1; }
  sleep 0.1
done
set -a
# shellcheck disable=SC1090
source "${emulator_env}"
set +a
echo "listening at ${DYN_API_URL}, with the login ${DYN_CUSTOMER_NAME}/${DYN_USERNAME}"

# What the host does with the running plug-in, one devhost step each; the plug-in gets the
# emulator's settings from this environment.
steps=(handshake health broker lifecycle=example.com logs shutdown)

step "5. Launching the plug-in as a host does, over automatic mutual TLS: ${steps[*]}"
"${devhost}" "${plugin}" "${steps[@]}"

step "Done"
