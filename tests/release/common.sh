# What the release checks share, sourced by them: a work folder that is removed when the test
# ends, after the commands a test adds to `at_exit` have run; fail, which says why the test
# failed and ends it; and foreign_openssl_conf.
work=$(mktemp -d)
at_exit=()
finish() {
  local command
  for command in "${at_exit[@]}"; do
    eval "${command}" || true
  done
  rm -rf "${work}"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Writes to FILE an OpenSSL configuration of the kind a machine may have that the shipped
# executables must not read: its TLS limits (TLS 1.3 only, with one suite that no one offers)
# leave no handshake possible.
foreign_openssl_conf() {
  cat >"$1" <<'EOF'
openssl_conf = init
[init]
ssl_conf = ssl
[ssl]
system_default = tls
[tls]
MinProtocol = TLSv1.3
Ciphersuites = TLS_AES_128_CCM_8_SHA256
EOF
}
