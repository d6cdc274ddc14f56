#!/usr/bin/env bash
# Builds the release files of the plug-in in dist/:
#   vantor-provider-dyn_<version>_linux_amd64.zip   the executable vantor-provider-dyn_v<version>
#   vantor-provider-dyn_<version>_manifest.json     the plug-in protocol versions it serves
#   vantor-provider-dyn_<version>_SHA256SUMS        the SHA-256 of the two above
#
# The version is the project version of CMakeLists.txt, as `cmake --install` names the
# executable. Two runs on one commit give the same bytes: the build keeps paths of the machine out
# of the executable, and the archive holds fixed times (the commit's), modes and order.
#
# Usage: scripts/release.sh                            builds the release preset, then packages it
#        scripts/release.sh package BUILD_DIR DIST_DIR packages an existing release build
set -euo pipefail
cd "$(dirname "$0")/.."

# The plug-in protocol versions the executable serves, as a host's registry lists them.
readonly protocol_versions='["5.0"]'

package() {
  local build_dir=$1 dist_dir=$2
  local stage
  stage=$(mktemp -d)
  trap 'rm -rf "${stage}"' RETURN

  cmake --install "${build_dir}" --prefix "${stage}/install" >/dev/null
  local installed
  installed=$(find "${stage}/install/bin" -name 'vantor-provider-dyn_v*' -type f)
  local name version
  name=$(basename "${installed}")
  version=${name#vantor-provider-dyn_v}
  local base="vantor-provider-dyn_${version}"

  # The commit's time, or SOURCE_DATE_EPOCH when the tree is no git checkout.
  local epoch=${SOURCE_DATE_EPOCH:-}
  if [[ -z "${epoch}" ]]; then
    epoch=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
  fi

  # Debug information stays in the build folder; the symbol table stays in the executable.
  mkdir -p "${stage}/zip"
  objcopy --strip-debug "${installed}" "${stage}/zip/${name}"
  chmod 0755 "${stage}/zip/${name}"
  touch -d "@${epoch}" "${stage}/zip/${name}"

  mkdir -p "${dist_dir}"
  rm -f "${dist_dir}"/vantor-provider-dyn_*
  # -X leaves out the owner and the extra time fields; zip stores local time, so UTC is fixed.
  (cd "${stage}/zip" && TZ=UTC zip -q -X -9 "${stage}/${base}_linux_amd64.zip" "${name}")
  mv "${stage}/${base}_linux_amd64.zip" "${dist_dir}/"
  printf '{\n  "version": 1,\n  "metadata": {\n    "protocol_versions": %s\n  }\n}\n' \
    "${protocol_versions}" >"${dist_dir}/${base}_manifest.json"
  (cd "${dist_dir}" && LC_ALL=C sha256sum "${base}_linux_amd64.zip" "${base}_manifest.json" \
    >"${base}_SHA256SUMS")
  echo "${dist_dir}/${base}_linux_amd64.zip"
}

case "${1:-}" in
  package)
    if (($# != 3)); then
      echo "usage: scripts/release.sh package BUILD_DIR DIST_DIR" >&2
      exit 2
    fi
    package "$2" "$3"
    ;;
  "")
    bash scripts/deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset release --target vantor-provider-dyn -j "${JOBS:-$(nproc)}"
    package build/release dist
    ;;
  *)
    echo "usage: scripts/release.sh [package BUILD_DIR DIST_DIR]" >&2
    exit 2
    ;;
esac
