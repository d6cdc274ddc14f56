#!/usr/bin/env bash
# The archived executable needs nothing of the machine it runs on: in a root that holds only
# itself, /etc/resolv.conf, /etc/hosts, /dev/null, /dev/urandom and the CA certificate of the
# emulator it is pointed at (no C library, no dynamic loader, no NSS module, no /proc, no /sys),
# started by vantor-devhost as a host starts it, it answers the handshake and health, logs in at
# the emulator by a name that only the root's /etc/hosts knows, and creates one record; and
# dyn-export of the archive, in the same root, exports that record, with an OpenSSL configuration
# in OPENSSL_CONF that it must not read.
# Usage: empty_root_test.sh SOURCE_DIR BUILD_DIR VERSION DEVHOST EMULATOR
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 devhost=$4 emulator=$5
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"

bash "${source_dir}/scripts/release.sh" package "${build_dir}" "${work}/dist" >/dev/null \
  2>"${work}/release.log" || fail "release.sh failed: $(cat "${work}/release.log")"
root="${work}/root"
exe="vantor-provider-dyn_v${version}"
mkdir -p "${root}/etc" "${root}/dev"
unzip -q "${work}/dist/vantor-provider-dyn_${version}_linux_amd64.zip" "${exe}" dyn-export \
  -d "${root}"
# A name no machine knows, so that only the root's hosts file can resolve it; the nameserver
# refuses at once, should the resolver look past that file.
readonly api_host=api.dyn.test
printf '127.0.0.1\tlocalhost %s\n::1\tlocalhost\n' "${api_host}" >"${root}/etc/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"${root}/etc/resolv.conf"
touch "${root}/dev/null" "${root}/dev/urandom"

# The emulator serves a certificate for that name; inside the root it is the only trusted one.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=${api_host}" -addext "subjectAltName=DNS:${api_host}" \
  -keyout "${work}/key.pem" -out "${root}/ca.pem" 2>/dev/null
"${emulator}" --zone example.com --cert "${root}/ca.pem" --key "${work}/key.pem" \
  --ca-file "${root}/ca.pem" >"${work}/emulator.env" 2>"${work}/emulator.log" &
emulator_pid=$!
at_exit+=("kill ${emulator_pid}")
for _ in $(seq 100); do
  grep -q '^DYN_PASSWORD=' "${work}/emulator.env" && break
  kill -0 "${emulator_pid}" 2>/dev/null || fail "the emulator did not start: $(cat "${work}/emulator.log")"
  sleep 0.1
done
set -a
# shellcheck disable=SC1091
source "${work}/emulator.env"
set +a
port=${DYN_API_URL#https://127.0.0.1:}
port=${port%%/*}
export DYN_API_URL="https://${api_host}:${port}/REST" DYN_API_CA_FILE=/ca.pem

# What the host starts: the executable chrooted into the root, in a mount namespace of its own
# that binds the two devices (a user namespace too when not run as root).
namespaces=(--mount)
[[ $(id -u) -eq 0 ]] || namespaces=(--user --map-root-user --mount)
launcher="${work}/launch"
cat >"${launcher}" <<EOF
#!/bin/sh
exec unshare ${namespaces[*]} sh -c 'mount --bind /dev/null "\$1/dev/null" &&
  mount --bind /dev/urandom "\$1/dev/urandom" && exec chroot "\$1" "/\$2"' sh '${root}' '${exe}'
EOF
chmod +x "${launcher}"

# The root really lacks what a dynamically linked program needs.
mv "${root}/dyn-export" "${work}/dyn-export"
cp "$(type -P true)" "${root}/true"
if unshare "${namespaces[@]}" chroot "${root}" /true 2>/dev/null; then
  fail "a dynamically linked program runs in the root; it is not empty"
fi
rm "${root}/true"
mv "${work}/dyn-export" "${root}/dyn-export"

record='{"zone":"example.com","name":"www","type":"A","value":"192.0.2.1"}'
if ! "${devhost}" "${launcher}" handshake health configure "plan=dyn_record:${record}" apply \
  shutdown >"${work}/devhost.log" 2>&1; then
  fail "the executable in the empty root did not serve: $(tail -n 30 "${work}/devhost.log")"
fi
grep -q 'www.example.com' "${work}/devhost.log" ||
  fail "the apply did not answer the record: $(tail -n 30 "${work}/devhost.log")"
echo "ok: in an empty root the executable serves, resolves ${api_host} and creates a record"

# dyn-export carries its own OpenSSL too: a configuration of the machine's that no TLS server
# meets (only a TLS 1.3 suite that no one offers) changes nothing.
foreign_openssl_conf "${root}/openssl.cnf"
OPENSSL_CONF=/openssl.cnf unshare "${namespaces[@]}" sh -c 'mount --bind /dev/null "$1/dev/null" &&
  mount --bind /dev/urandom "$1/dev/urandom" && exec chroot "$1" /dyn-export example.com' \
  sh "${root}" >"${work}/export.vn" 2>"${work}/export.log" ||
  fail "dyn-export in the empty root failed: $(tail -n 5 "${work}/export.log")"
grep -q '^resource "dyn_record" "www_a" {$' "${work}/export.vn" ||
  fail "dyn-export did not export the record: $(cat "${work}/export.vn")"
echo "ok: in the empty root dyn-export exports that record, whatever the machine's OpenSSL" \
  "configuration"
