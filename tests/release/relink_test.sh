#!/usr/bin/env bash
# The relinking kit of a release does what it is for: its link script, run where it was unpacked,
# links an executable from the kit's object and this machine's glibc, GMP and MPFR that is static
# like the released one, serves a host and works with numbers (which MPFR holds); and so does the
# link script of dyn-export, whose executable runs.
# Usage: relink_test.sh SOURCE_DIR BUILD_DIR VERSION DEVHOST
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 devhost=$4
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"

bash "${source_dir}/scripts/release.sh" package "${build_dir}" "${work}/dist" >/dev/null \
  2>"${work}/release.log" || fail "release.sh failed: $(cat "${work}/release.log")"
unzip -q "${work}/dist/vantor-provider-dyn_${version}_linux_amd64_relink.zip" -d "${work}/kit"
(cd / && sh "${work}/kit/link.sh") >"${work}/link.log" 2>&1 ||
  fail "the kit does not link: $(grep -v 'statically linked' "${work}/link.log" | tail -n 20)"
exe="${work}/kit/vantor-provider-dyn_v${version}"
[[ -x "${exe}" ]] || fail "link.sh made no ${exe##*/}"
if readelf --program-headers "${exe}" | grep -q INTERP; then
  fail "the relinked executable needs a dynamic loader"
fi
record='{"zone":"example.com","name":"www","type":"A","value":"192.0.2.1","ttl":3600}'
"${devhost}" "${exe}" handshake health "validate-resource=dyn_record:${record}" shutdown \
  >"${work}/devhost.log" 2>&1 ||
  fail "the relinked executable does not serve: $(tail -n 20 "${work}/devhost.log")"
echo "ok: the kit relinks a static executable that serves a host"

(cd / && sh "${work}/kit/link-dyn-export.sh") >"${work}/link-dyn-export.log" 2>&1 ||
  fail "the kit does not link dyn-export: $(grep -v 'statically linked' \
    "${work}/link-dyn-export.log" | tail -n 20)"
tool="${work}/kit/dyn-export"
if readelf --program-headers "${tool}" | grep -q INTERP; then
  fail "the relinked dyn-export needs a dynamic loader"
fi
[[ "$("${tool}" --version)" == "dyn-export ${version}" ]] || fail "the relinked dyn-export does not run"
echo "ok: the kit relinks a static dyn-export that runs"
