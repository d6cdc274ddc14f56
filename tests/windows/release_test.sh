#!/usr/bin/env bash
# What scripts/release.sh makes of the Windows build, beside the Linux one: two runs give the same
# Windows archive and relinking kit although the mode mask and time zone differ; the sums cover
# them; the archive holds the executable under its release name, the licence and the Windows
# notices, and stays under 15 MB; the executable imports only DLLs that every Windows 10 and
# Windows Server 2016 has; taken out of the archive it logs its version and serves a host under
# Wine; and the kit, linked with the GMP and MPFR of the Windows libraries, gives one that does.
# Usage: release_test.sh SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR VERSION DEVHOST LAUNCHER...
set -euo pipefail
source_dir=$1 linux_build=$2 windows_build=$3 version=$4 devhost=$5
shift 5
launcher=("$@")
# shellcheck source=tests/release/common.sh
source "${source_dir}/tests/release/common.sh"

base="vantor-provider-dyn_${version}"
zip_name="${base}_windows_amd64.zip"
(umask 022 && TZ=UTC bash "${source_dir}/scripts/release.sh" package "${linux_build}" \
  "${work}/first" "${windows_build}") >/dev/null 2>"${work}/first.log" ||
  fail "release.sh failed: $(cat "${work}/first.log")"
(umask 077 && TZ=Asia/Kolkata bash "${source_dir}/scripts/release.sh" package "${linux_build}" \
  "${work}/second" "${windows_build}") >/dev/null 2>"${work}/second.log" ||
  fail "release.sh failed: $(cat "${work}/second.log")"
kit_name="${base}_windows_amd64_relink.zip"
for f in "${zip_name}" "${kit_name}"; do
  [[ -f "${work}/first/${f}" ]] || fail "release.sh wrote no ${f}: $(ls "${work}/first")"
  cmp "${work}/first/${f}" "${work}/second/${f}" || fail "${f} differs between two runs"
  grep -qE "^[0-9a-f]{64}  ${f}$" "${work}/first/${base}_SHA256SUMS" ||
    fail "the sums do not cover ${f}"
done
(cd "${work}/first" && sha256sum --check --quiet "${base}_SHA256SUMS") ||
  fail "the checksums do not match the files"
echo "ok: two runs give the same Windows archive and kit, which the sums cover"
zip="${work}/first/${zip_name}"

exe_name="vantor-provider-dyn_v${version}.exe"
entries=$(unzip -Z1 "${zip}" | tr '\n' ' ')
[[ "${entries}" == "${exe_name} LICENSE THIRD_PARTY_NOTICES " ]] ||
  fail "the archive holds: ${entries}"
size=$(stat -c %s "${zip}")
((size < 15 * 1024 * 1024)) || fail "the archive has ${size} bytes, 15 MB or more"
unzip -q "${zip}" -d "${work}/unpacked"
cmp "${work}/unpacked/LICENSE" "${source_dir}/LICENSE" || fail "the archive's LICENSE is another"
notices="${work}/unpacked/THIRD_PARTY_NOTICES"
while read -r source source_version; do
  grep -qxF "${source} ${source_version}, built from its Debian source package" "${notices}" ||
    fail "the notices do not name ${source} ${source_version}"
done < <(grep -v '^installed ' "$(bash "${source_dir}/scripts/mingw-stack.sh" prefix)/SOURCES")
grep -q 'Copyright' "${notices}" || fail "the notices hold no copyright statement"
echo "ok: the archive (${size} bytes) holds the executable, the licence and the notices"

# DLLs of Windows itself, there in every edition since Windows 10 and Windows Server 2016 (and
# long before): what the executable may import.
readonly system_dlls=" advapi32.dll bcrypt.dll crypt32.dll dbghelp.dll gdi32.dll iphlpapi.dll
  kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll secur32.dll shell32.dll user32.dll
  userenv.dll winmm.dll ws2_32.dll "
exe="${work}/unpacked/${exe_name}"
mapfile -t imports < <(x86_64-w64-mingw32-objdump -p "${exe}" |
  sed -nE 's/^\s*DLL Name: (.*)$/\1/p' | tr '[:upper:]' '[:lower:]')
((${#imports[@]} > 0)) || fail "no import table read from ${exe_name}"
for dll in "${imports[@]}"; do
  [[ "${system_dlls}" == *[[:space:]]"${dll}"[[:space:]]* ]] ||
    fail "${exe_name} imports ${dll}, which not every Windows 10 or Server 2016 has"
done
echo "ok: the executable imports only system DLLs: ${imports[*]}"

set +e
"${launcher[@]}" "${exe}" </dev/null >"${work}/out" 2>"${work}/err"
code=$?
set -e
[[ ${code} -eq 1 ]] || fail "started by hand, the executable exited with ${code}, not 1"
version_line="^[0-9/]+ [0-9:]+ \[INFO\] vantor-provider-dyn ${version//./\\.}$"
head -n 1 "${work}/err" | grep -Eq "${version_line}" ||
  fail "the executable does not log its version first: $(head -n 1 "${work}/err")"
"${devhost}" --launcher "${launcher[*]}" "${exe}" handshake health shutdown \
  >"${work}/devhost" 2>&1 || fail "the executable does not serve a host: $(cat "${work}/devhost")"
echo "ok: the archived executable logs version ${version} and serves a host"

unzip -q "${work}/first/${kit_name}" -d "${work}/kit"
LDFLAGS="-L$(bash "${source_dir}/scripts/mingw-stack.sh" prefix)/lib" sh "${work}/kit/link.sh" \
  "${work}/relinked.exe" 2>"${work}/link.log" ||
  fail "the kit does not link: $(cat "${work}/link.log")"
"${devhost}" --launcher "${launcher[*]}" "${work}/relinked.exe" handshake health shutdown \
  >"${work}/devhost" 2>&1 ||
  fail "the relinked executable does not serve a host: $(cat "${work}/devhost")"
echo "ok: the kit links again into an executable that serves a host"
