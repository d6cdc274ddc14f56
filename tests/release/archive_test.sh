#!/usr/bin/env bash
# What scripts/release.sh makes of the shipped build: two runs give the same bytes although the
# mode mask, time zone and locale differ; the archive holds exactly the executable under its
# release name, with the commit's time and no owner; the checksums and the manifest are right;
# and the executable taken out of the archive starts, logs its version and serves a host.
# Usage: archive_test.sh SOURCE_DIR BUILD_DIR VERSION DEVHOST
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 devhost=$4
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

base="vantor-provider-dyn_${version}"
(umask 022 && TZ=UTC LC_ALL=C bash "${source_dir}/scripts/release.sh" package "${build_dir}" \
  "${work}/first") >/dev/null
(umask 077 && TZ=Asia/Kolkata LC_ALL=C.UTF-8 bash "${source_dir}/scripts/release.sh" package \
  "${build_dir}" "${work}/second") >/dev/null
for f in "${base}_linux_amd64.zip" "${base}_manifest.json" "${base}_SHA256SUMS"; do
  [[ -f "${work}/first/${f}" ]] || fail "release.sh wrote no ${f}"
  cmp "${work}/first/${f}" "${work}/second/${f}" || fail "${f} differs between two runs"
done
echo "ok: two runs give the same bytes"

(cd "${work}/first" && sha256sum --check --quiet "${base}_SHA256SUMS") ||
  fail "the checksums do not match the files"
grep -q '"protocol_versions": \["5.0"\]' "${work}/first/${base}_manifest.json" ||
  fail "the manifest does not name protocol 5.0"

zip="${work}/first/${base}_linux_amd64.zip"
entries=$(unzip -Z1 "${zip}")
[[ "${entries}" == "vantor-provider-dyn_v${version}" ]] || fail "the archive holds: ${entries}"
listing=$(TZ=UTC unzip -Z -T -l "${zip}" "vantor-provider-dyn_v${version}")
[[ "${listing}" == -rwxr-xr-x* ]] || fail "the executable is not stored as mode 0755: ${listing}"
# Extra fields hold owner ids and access times, which differ between the machines that build.
if unzip -Z -v "${zip}" | grep -E 'length of extra field: +[1-9]'; then
  fail "the archive's entries carry extra fields"
fi
if epoch=$(git -C "${source_dir}" log -1 --format=%ct 2>/dev/null); then
  # zip keeps even seconds and rounds odd ones up.
  want=$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" '+%Y%m%d.%H%M%S')
  [[ "${listing}" == *" ${want} "* ]] ||
    fail "the executable's time is not the commit's (${want}): ${listing}"
fi
echo "ok: the archive holds vantor-provider-dyn_v${version} with mode 0755 and the commit's time"

unzip -q "${zip}" -d "${work}/unpacked"
exe="${work}/unpacked/vantor-provider-dyn_v${version}"
set +e
"${exe}" </dev/null >"${work}/out" 2>"${work}/err"
code=$?
set -e
[[ ${code} -eq 1 ]] || fail "started by hand, the executable exited with ${code}, not 1"
version_line="^[0-9/]+ [0-9:]+ \[INFO\] vantor-provider-dyn ${version//./\\.}$"
head -n 1 "${work}/err" | grep -Eq "${version_line}" ||
  fail "the executable does not log its version first: $(head -n 1 "${work}/err")"
"${devhost}" "${exe}" handshake health shutdown >"${work}/devhost" 2>&1 ||
  fail "the executable does not serve a host: $(cat "${work}/devhost")"
echo "ok: the archived executable logs version ${version} and serves a host"
