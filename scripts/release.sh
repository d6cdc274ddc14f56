#!/usr/bin/env bash
# Builds the release files of the plug-in in an empty or new folder (dist/ by default):
#   vantor-provider-dyn_<version>_linux_amd64.zip         the executable vantor-provider-dyn_v<version>,
#                                                         dyn-export, LICENSE and THIRD_PARTY_NOTICES
#   vantor-provider-dyn_<version>_linux_amd64_relink.zip  the relinking kit (scripts/relink-kit.sh)
#   vantor-provider-dyn_<version>_windows_amd64.zip       the Windows executable
#                                                         vantor-provider-dyn_v<version>.exe, LICENSE
#                                                         and THIRD_PARTY_NOTICES (of that build)
#   vantor-provider-dyn_<version>_windows_amd64_relink.zip
#                                                         its relinking kit (relink-kit-windows.sh)
#   vantor-provider-dyn_<version>_manifest.json           the plug-in protocol versions it serves
#   vantor-provider-dyn_<version>_SHA256SUMS              the SHA-256 of every file above
# and, when VN_RELEASE_GPG_KEY names a secret key of gpg's keyring (GNUPGHOME chooses another):
#   vantor-provider-dyn_<version>_SHA256SUMS.sig          a detached OpenPGP signature of the sums
#   vantor-provider-dyn_<version>_signing_key.asc         the public key that verifies it
#
# The version is the project version of CMakeLists.txt, as `cmake --install` names the
# executable. Two runs on one commit give the same bytes, signature aside: the build keeps paths
# of the machine out of the executable, and the archives hold fixed times (the commit's), modes
# and order. Each platform's archives come from one function, package_<os>_<arch>; the manifest,
# the sums and the signature cover whatever they wrote.
#
# The Windows archive is made when a Windows build is given (the default run builds the presets
# release and windows).
# Usage: scripts/release.sh              builds the presets release and windows, then packages them
#        scripts/release.sh package BUILD_DIR DIST_DIR [WINDOWS_BUILD_DIR]
#                                        packages an existing release build (and Windows build)
set -euo pipefail
cd "$(dirname "$0")/.."
readonly scripts_dir=$PWD/scripts source_dir=$PWD

# The plug-in protocol versions the executable serves, as a host's registry lists them.
readonly protocol_versions='["5.0"]'

# The commit's time, or SOURCE_DATE_EPOCH when the tree is no git checkout.
source_epoch() {
  if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    echo "${SOURCE_DATE_EPOCH}"
  else
    git -C "${source_dir}" log -1 --format=%ct 2>/dev/null || echo 315532800
  fi
}

# zip_files ZIP DIR FILE...: the files of DIR, in the order given, with the source's time, mode
# 0755 for executables and 0644 for the rest, no owner and no extra fields, whatever the umask.
zip_files() {
  local zip=$1 dir=$2
  shift 2
  local f epoch
  epoch=$(source_epoch)
  for f in "$@"; do
    if [[ -x "${dir}/${f}" ]]; then chmod 0755 "${dir}/${f}"; else chmod 0644 "${dir}/${f}"; fi
    touch -d "@${epoch}" "${dir}/${f}"
  done
  # -X leaves out the owner and the extra time fields; zip stores local time, so UTC is fixed.
  (cd "${dir}" && TZ=UTC zip -q -X -9 "${zip}" "$@")
}

# package_linux_amd64 BUILD_DIR OUT_DIR BASE: the archive of the executables (the plug-in and
# dyn-export) and their relinking kit.
package_linux_amd64() {
  local build_dir=$1 out=$2 base=$3
  local stage=${out}.linux_amd64
  mkdir -p "${stage}/install" "${stage}/zip" "${stage}/relink"
  cmake --install "${build_dir}" --prefix "${stage}/install" >/dev/null
  local name
  name=$(basename "$(find "${stage}/install/bin" -name 'vantor-provider-dyn_v*' -type f)")

  # Debug information stays in the build folder; the symbol table stays in the executables.
  local program
  for program in "${name}" dyn-export; do
    objcopy --strip-debug "${stage}/install/bin/${program}" "${stage}/zip/${program}"
  done
  bash "${scripts_dir}/notices.sh" "${build_dir}/src/vantor-provider-dyn.map" \
    "${build_dir}/tools/dyn-export/dyn-export.map" >"${stage}/zip/THIRD_PARTY_NOTICES"
  cp "${source_dir}/LICENSE" "${stage}/zip/LICENSE"
  zip_files "${out}/${base}_linux_amd64.zip" "${stage}/zip" "${name}" dyn-export LICENSE \
    THIRD_PARTY_NOTICES

  bash "${scripts_dir}/relink-kit.sh" "${build_dir}" "${stage}/relink" "${name}"
  cp "${stage}/zip/LICENSE" "${stage}/zip/THIRD_PARTY_NOTICES" "${stage}/relink/"
  zip_files "${out}/${base}_linux_amd64_relink.zip" "${stage}/relink" README link.sh \
    vantor-provider-dyn.o link-dyn-export.sh dyn-export.o LICENSE THIRD_PARTY_NOTICES
  rm -rf "${stage}"
}

# package_windows_amd64 BUILD_DIR OUT_DIR BASE: the Windows executable's archive and its
# relinking kit.
package_windows_amd64() {
  local build_dir=$1 out=$2 base=$3
  local stage=${out}.windows_amd64
  mkdir -p "${stage}/install" "${stage}/zip" "${stage}/relink"
  cmake --install "${build_dir}" --prefix "${stage}/install" >/dev/null
  local name
  name=$(basename "$(find "${stage}/install/bin" -name 'vantor-provider-dyn_v*.exe' -type f)")

  # Debug information stays in the build folder; the symbol table stays in the executable.
  # objcopy would stamp the PE header with the time; the linker wrote none (0).
  SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-objcopy --strip-debug "${stage}/install/bin/${name}" \
    "${stage}/zip/${name}"
  bash "${scripts_dir}/notices-windows.sh" >"${stage}/zip/THIRD_PARTY_NOTICES"
  cp "${source_dir}/LICENSE" "${stage}/zip/LICENSE"
  zip_files "${out}/${base}_windows_amd64.zip" "${stage}/zip" "${name}" LICENSE THIRD_PARTY_NOTICES

  bash "${scripts_dir}/relink-kit-windows.sh" "${build_dir}" "${stage}/relink" "${name}"
  cp "${stage}/zip/LICENSE" "${stage}/zip/THIRD_PARTY_NOTICES" "${stage}/relink/"
  local objects
  mapfile -t objects < <(cd "${stage}/relink" && LC_ALL=C ls objects/*)
  zip_files "${out}/${base}_windows_amd64_relink.zip" "${stage}/relink" README link.sh \
    "${objects[@]}" LICENSE THIRD_PARTY_NOTICES
  rm -rf "${stage}"
}

# sign SUMS: a detached signature with the key VN_RELEASE_GPG_KEY names, checked at once, and its
# public key beside it; without a key, says plainly that the sums are not signed.
sign() {
  local sums=$1
  if [[ -z "${VN_RELEASE_GPG_KEY:-}" ]]; then
    echo "release.sh: $(basename "${sums}") is NOT signed (set VN_RELEASE_GPG_KEY to sign it)" >&2
    return
  fi
  gpg --quiet --yes --local-user "${VN_RELEASE_GPG_KEY}" --detach-sign --output "${sums}.sig" \
    "${sums}"
  gpg --batch --quiet --verify "${sums}.sig" "${sums}" 2>/dev/null || {
    echo "release.sh: the signature made with ${VN_RELEASE_GPG_KEY} does not verify" >&2
    exit 1
  }
  gpg --batch --armor --export "${VN_RELEASE_GPG_KEY}" >"${sums%_SHA256SUMS}_signing_key.asc"
  local fingerprint
  fingerprint=$(gpg --batch --with-colons --fingerprint "${VN_RELEASE_GPG_KEY}" |
    awk -F: '$1 == "fpr" { print $10; exit }')
  echo "release.sh: signed $(basename "${sums}") with the key ${fingerprint}" >&2
}

package() {
  local build_dir=$1 dist_dir=$2 windows_build_dir=${3:-}
  # Earlier files are never removed: whoever asked for them decides what happens to them.
  if [[ -e "${dist_dir}" && -n "$(ls -A "${dist_dir}" 2>/dev/null || echo unreadable)" ]]; then
    echo "release.sh: ${dist_dir} is not empty; move its files away or name another folder" >&2
    exit 1
  fi
  build_dir=$(realpath "${build_dir}")
  local version
  version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)$/\1/p' "${build_dir}/CMakeCache.txt")
  [[ -n "${version}" ]] || {
    echo "release.sh: ${build_dir} is no configured build" >&2
    exit 1
  }
  local base="vantor-provider-dyn_${version}"
  local stage
  stage=$(mktemp -d)
  trap 'rm -rf "${stage}"' RETURN
  local out="${stage}/out"
  mkdir -p "${out}"

  package_linux_amd64 "${build_dir}" "${out}" "${base}"
  if [[ -n "${windows_build_dir}" ]]; then
    package_windows_amd64 "$(realpath "${windows_build_dir}")" "${out}" "${base}"
  fi
  printf '{\n  "version": 1,\n  "metadata": {\n    "protocol_versions": %s\n  }\n}\n' \
    "${protocol_versions}" >"${out}/${base}_manifest.json"
  local files
  mapfile -t files < <(cd "${out}" && LC_ALL=C ls)
  (cd "${out}" && LC_ALL=C sha256sum "${files[@]}" >"${base}_SHA256SUMS")
  sign "${out}/${base}_SHA256SUMS"

  mkdir -p "${dist_dir}"
  chmod 0644 "${out}"/*
  mv "${out}"/* "${dist_dir}/"
  echo "${dist_dir}/${base}_linux_amd64.zip"
}

case "${1:-}" in
  package)
    if (($# != 3 && $# != 4)); then
      echo "usage: scripts/release.sh package BUILD_DIR DIST_DIR [WINDOWS_BUILD_DIR]" >&2
      exit 2
    fi
    package "${@:2}"
    ;;
  "")
    bash scripts/deps.sh
    # The Windows libraries, built now when deps.sh has only begun them in the background.
    bash scripts/mingw-stack.sh
    for preset in release windows; do
      cmake --preset "${preset}" >/dev/null
      cmake --build --preset "${preset}" --target vantor-provider-dyn -j "${JOBS:-$(nproc)}"
    done
    cmake --build --preset release --target dyn-export -j "${JOBS:-$(nproc)}"
    package build/release dist build/windows
    ;;
  *)
    echo "usage: scripts/release.sh [package BUILD_DIR DIST_DIR [WINDOWS_BUILD_DIR]]" >&2
    exit 2
    ;;
esac
