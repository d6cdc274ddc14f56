#!/usr/bin/env bash
# What scripts/release.sh makes of the shipped build: two runs give the same bytes although the
# mode mask, time zone and locale differ, and although the second signs the sums (with a key made
# here and thrown away); the signature verifies, and without a key the script says that the sums
# are not signed; the archive holds the executable under its release name, dyn-export, the
# licence and the third-party notices (made from this build; the repository's copy lists the same
# libraries and licences), with the commit's time and no owner; the checksums and the manifest are
# right; a folder that is not empty is refused and left as it was; and the executable taken out
# of the archive starts, logs its version and serves a host, whatever OpenSSL configuration the
# machine has, and dyn-export from it tells its version.
# Usage: archive_test.sh SOURCE_DIR BUILD_DIR VERSION DEVHOST
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 devhost=$4
# shellcheck source=tests/release/common.sh
source "$(dirname "$0")/common.sh"
# gpg starts an agent for each keyring it uses; it would outlive the test.
at_exit+=('GNUPGHOME="${work}/gnupg" gpgconf --kill gpg-agent 2>/dev/null'
  'GNUPGHOME="${work}/fresh" gpgconf --kill gpg-agent 2>/dev/null')

# A throwaway signing key in a keyring of the test's own.
export GNUPGHOME="${work}/gnupg"
mkdir -m 0700 "${GNUPGHOME}"
gpg --batch --quiet --passphrase '' --quick-generate-key 'Release test <release@test.invalid>' \
  ed25519 sign 1d 2>/dev/null
fingerprint=$(gpg --batch --with-colons --fingerprint release@test.invalid 2>/dev/null |
  awk -F: '$1 == "fpr" { print $10; exit }')

base="vantor-provider-dyn_${version}"
(umask 022 && TZ=UTC LC_ALL=C bash "${source_dir}/scripts/release.sh" package "${build_dir}" \
  "${work}/first") >/dev/null 2>"${work}/first.log"
(umask 077 && TZ=Asia/Kolkata LC_ALL=C.UTF-8 VN_RELEASE_GPG_KEY=${fingerprint} \
  bash "${source_dir}/scripts/release.sh" package "${build_dir}" "${work}/second") >/dev/null \
  2>"${work}/second.log"
files=("${base}_linux_amd64.zip" "${base}_linux_amd64_relink.zip" "${base}_manifest.json"
  "${base}_SHA256SUMS")
for f in "${files[@]}"; do
  [[ -f "${work}/first/${f}" ]] || fail "release.sh wrote no ${f}"
  cmp "${work}/first/${f}" "${work}/second/${f}" || fail "${f} differs between two runs"
done
[[ "$(cd "${work}/first" && ls | sort)" == "$(printf '%s\n' "${files[@]}" | sort)" ]] ||
  fail "release.sh wrote other files: $(ls "${work}/first")"
echo "ok: two runs give the same bytes"

grep -q "${base}_SHA256SUMS is NOT signed" "${work}/first.log" ||
  fail "release.sh does not say that the sums are not signed: $(cat "${work}/first.log")"
[[ ! -e "${work}/first/${base}_SHA256SUMS.sig" ]] || fail "unsigned sums have a signature"
gpg --batch --verify "${work}/second/${base}_SHA256SUMS.sig" "${work}/second/${base}_SHA256SUMS" \
  2>"${work}/verify.log" || fail "the signature does not verify: $(cat "${work}/verify.log")"
grep -q "${fingerprint}" "${work}/second.log" || fail "release.sh does not name the signing key"
# The public key beside the sums verifies them in a keyring that knows nothing else.
GNUPGHOME="${work}/fresh" && mkdir -m 0700 "${GNUPGHOME}"
gpg --batch --quiet --import "${work}/second/${base}_signing_key.asc" 2>/dev/null
gpg --batch --verify "${work}/second/${base}_SHA256SUMS.sig" "${work}/second/${base}_SHA256SUMS" \
  2>/dev/null || fail "the published public key does not verify the signature"
echo "ok: the sums are signed when a key is given, and said to be unsigned when not"

(cd "${work}/first" && sha256sum --check --quiet "${base}_SHA256SUMS") ||
  fail "the checksums do not match the files"
[[ $(wc -l <"${work}/first/${base}_SHA256SUMS") -eq 3 ]] ||
  fail "the sums do not cover the two archives and the manifest"
grep -q '"protocol_versions": \["5.0"\]' "${work}/first/${base}_manifest.json" ||
  fail "the manifest does not name protocol 5.0"

zip="${work}/first/${base}_linux_amd64.zip"
entries=$(unzip -Z1 "${zip}" | tr '\n' ' ')
[[ "${entries}" == "vantor-provider-dyn_v${version} dyn-export LICENSE THIRD_PARTY_NOTICES " ]] ||
  fail "the archive holds: ${entries}"
listing=$(TZ=UTC unzip -Z -T -l "${zip}")
for entry in "-rwxr-xr-x .* vantor-provider-dyn_v${version}" "-rwxr-xr-x .* dyn-export" \
  "-rw-r--r-- .* LICENSE"; do
  grep -qE -- "^${entry}$" <<<"${listing}" || fail "no ${entry} in the archive: ${listing}"
done
# Extra fields hold owner ids and access times, which differ between the machines that build.
if unzip -Z -v "${zip}" | grep -E 'length of extra field: +[1-9]'; then
  fail "the archive's entries carry extra fields"
fi
if epoch=$(git -C "${source_dir}" log -1 --format=%ct 2>/dev/null); then
  # zip keeps even seconds and rounds odd ones up.
  want=$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" '+%Y%m%d.%H%M%S')
  [[ $(grep -c " ${want} " <<<"${listing}") -eq 4 ]] ||
    fail "the entries' times are not the commit's (${want}): ${listing}"
fi
unzip -q "${zip}" -d "${work}/unpacked"
cmp "${work}/unpacked/LICENSE" "${source_dir}/LICENSE" || fail "the archive's LICENSE is another"
# The archive's notices are made from this build, so they name the versions it links; the
# repository's copy must list the same libraries and licences, whatever their Debian revisions.
openssl_version=$(dpkg-query -W -f='${source:Version}' libssl-dev)
grep -qxF "openssl ${openssl_version}, from the Debian package libssl-dev" \
  "${work}/unpacked/THIRD_PARTY_NOTICES" ||
  fail "the archive's notices do not name the OpenSSL linked (${openssl_version})"
outline() { awk -f "$(dirname "$0")/notices_outline.awk" "$1"; }
diff <(outline "${source_dir}/THIRD_PARTY_NOTICES") \
  <(outline "${work}/unpacked/THIRD_PARTY_NOTICES") ||
  fail "THIRD_PARTY_NOTICES lists other libraries or licences than this build links; renew it" \
    "with scripts/notices.sh ${build_dir}/src/vantor-provider-dyn.map" \
    "${build_dir}/tools/dyn-export/dyn-export.map >THIRD_PARTY_NOTICES"
echo "ok: the archive holds the executables (mode 0755), the licence and the notices, of the" \
  "commit's time"

touch "${work}/first/kept"
if bash "${source_dir}/scripts/release.sh" package "${build_dir}" "${work}/first" \
  >/dev/null 2>"${work}/refused.log"; then
  fail "release.sh packaged into a folder that is not empty"
fi
grep -q 'is not empty' "${work}/refused.log" || fail "no reason given: $(cat "${work}/refused.log")"
[[ $(ls "${work}/first" | wc -l) -eq 5 ]] || fail "the refused folder was changed"
echo "ok: a folder that is not empty is refused and left alone"

exe="${work}/unpacked/vantor-provider-dyn_v${version}"
set +e
"${exe}" </dev/null >"${work}/out" 2>"${work}/err"
code=$?
set -e
[[ ${code} -eq 1 ]] || fail "started by hand, the executable exited with ${code}, not 1"
version_line="^[0-9/]+ [0-9:]+ \[INFO\] vantor-provider-dyn ${version//./\\.}$"
head -n 1 "${work}/err" | grep -Eq "${version_line}" ||
  fail "the executable does not log its version first: $(head -n 1 "${work}/err")"
# The machine's OpenSSL configuration is not the executable's: one that the host's TLS cannot
# meet (only a TLS 1.3 suite that no one offers) changes nothing.
foreign_openssl_conf "${work}/openssl.cnf"
"${devhost}" --env "OPENSSL_CONF=${work}/openssl.cnf" "${exe}" handshake health shutdown \
  >"${work}/devhost" 2>&1 || fail "the executable does not serve a host: $(cat "${work}/devhost")"
echo "ok: the archived executable logs version ${version} and serves a host, whatever the" \
  "machine's OpenSSL configuration"
[[ "$("${work}/unpacked/dyn-export" --version)" == "dyn-export ${version}" ]] ||
  fail "the archived dyn-export does not tell version ${version}"
echo "ok: the archived dyn-export tells version ${version}"
