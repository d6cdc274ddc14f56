#!/usr/bin/env bash
# Writes the third-party notices of the shipped executables on standard output, from the linker's
# maps of their links (VN_STATIC_LINK builds write one beside each executable): every archive and
# object of another project that gave one of them code or data, grouped by the Debian source
# package it was built from, with that package's version, its copyright file and the full text of
# each common licence the copyright files refer to. Every release archive carries this script's
# output for its own build. THIRD_PARTY_NOTICES in the repository is the output for a release
# build's plug-in and dyn-export too; the release test checks that it lists the libraries and
# licences of the current one, whatever their Debian revisions (tests/release/notices_outline.awk).
# Usage: scripts/notices.sh LINKER_MAP...
set -euo pipefail
# shellcheck source=scripts/common-licences.sh
. "$(dirname "$0")/common-licences.sh"
(($# > 0)) || { echo "usage: scripts/notices.sh LINKER_MAP..." >&2; exit 2; }
maps=("$@")
curl_prefix=$(bash "$(dirname "$0")/curl-static.sh" prefix)
rule=$(printf '=%.0s' {1..100})

# Inputs from outside the build folder that gave an executable at least one section: lld's map
# names each input section by its file, "PATH:(SECTION)" or "ARCHIVE(MEMBER):(SECTION)".
inputs() {
  sed -nE 's/^ +([0-9a-f]+ +){3}[0-9]+ +(\/[^ ]*\.(a|o))(\([^)]*\))?:\(.*$/\2/p' "${maps[@]}"
}

# The Debian binary package an input comes from; the libcurl of curl-static.sh is built from the
# source of the installed libcurl4-openssl-dev, of the same version.
package_of() {
  local path=$1
  if [[ "${path}" == "${curl_prefix}"/* ]]; then
    echo libcurl4-openssl-dev
    return
  fi
  dpkg -S "$(realpath "${path}")" 2>/dev/null | head -n 1 | cut -d: -f1 || true
}

declare -A files_of=() packages_of=() version_of=()
while read -r path; do
  package=$(package_of "${path}")
  [[ -n "${package}" ]] || { echo "notices.sh: no Debian package holds ${path}" >&2; exit 1; }
  read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "${package}")
  version_of[${source}]=${version}
  files_of[${source}]+=" $(basename "${path}")"
  [[ " ${packages_of[${source}]:-} " == *" ${package} "* ]] ||
    packages_of[${source}]+=" ${package}"
done < <(inputs | LC_ALL=C sort -u)
mapfile -t sources < <(printf '%s\n' "${!version_of[@]}" | LC_ALL=C sort)

cat <<'EOF'
Third-party notices of vantor-provider-dyn

The Linux (x86-64) executables of vantor-provider-dyn, the plug-in and dyn-export, are linked
statically: together they hold the libraries listed below (dyn-export a part of them), taken from
the static archives of the Debian packages named, in the versions given. After the list come the
copyright and licence statements of each, as its Debian package gives them, and then the full
texts of the common licences those statements refer to.

The GNU C Library (glibc), GMP and MPFR are licensed under the GNU Lesser General Public License.
Each release also offers a relinking kit (the archive whose name ends in "_relink.zip", listed in
the same SHA256SUMS): the rest of each executable as one object file, with a script that links it
again against versions of those libraries of your choosing.

EOF
for s in "${sources[@]}"; do
  read -r -a packages <<<"${packages_of[${s}]}"
  plural=
  ((${#packages[@]} > 1)) && plural=s
  echo "${s} ${version_of[${s}]}, from the Debian package${plural} ${packages[*]}"
  read -r -a files <<<"${files_of[${s}]}"
  printf '%s\n' "${files[@]}" | LC_ALL=C sort -u | tr '\n' ' ' | fold -s -w 94 |
    sed -E 's/ +$//; s/^/    /'
  echo
done

# Packages of one source mostly share one copyright file; each different text is given once.
copyrights=()
for s in "${sources[@]}"; do
  declare -A given=()
  for package in ${packages_of[${s}]}; do
    copyright="/usr/share/doc/${package}/copyright"
    sum=$(sha256sum <"${copyright}")
    [[ -n "${given[${sum}]:-}" ]] && continue
    given[${sum}]=1
    printf '\n%s\n%s %s (Debian package %s)\n%s\n\n' "${rule}" "${s}" "${version_of[${s}]}" \
      "${package}" "${rule}"
    cat "${copyright}"
    copyrights+=("${copyright}")
  done
  unset given
done

common_licences "${copyrights[@]}"
