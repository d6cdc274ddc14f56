#!/usr/bin/env bash
# Shows the plug-in at work without a Vantor host: builds it, launches it through vantor-devhost
# exactly as a host does (handshake environment, automatic mutual TLS with a client certificate
# of the host's own), prints the parsed handshake line, checks health and shuts it down.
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

step "2. Building the plug-in and the host-side client (release preset)"
cmake --preset release >/dev/null
cmake --build --preset release --target vantor-provider-dyn vantor-devhost -j "${JOBS:-$(nproc)}"

build=build/release
plugin="${build}/src/vantor-provider-dyn"
devhost="${build}/tools/devhost/vantor-devhost"

step "3. Running the plug-in by hand: it refuses, because no host started it"
set +e
"${plugin}" </dev/null
echo "(exit status $?)"
set -e

# What the host does with the running plug-in, one devhost step each; later steps (schema,
# configure, plan, apply ...) are added here as the client learns them.
steps=(handshake health broker logs shutdown)

step "4. Launching it as a host does, over automatic mutual TLS: ${steps[*]}"
"${devhost}" "${plugin}" "${steps[@]}"

step "Done"
