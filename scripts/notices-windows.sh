#!/usr/bin/env bash
# Writes the third-party notices of the Windows executable on standard output: the libraries of
# scripts/mingw-stack.sh that it holds, each with the version of the Debian source package it was
# built from, and the runtime of the MinGW-w64 compiler (the C runtime, winpthreads, libgcc and the
# C++ library) with the version of its installed Debian package; then the copyright file of each
# (the stack keeps those of its sources) and the full text of each common licence they refer to.
# Usage: scripts/notices-windows.sh
set -euo pipefail
# shellcheck source=scripts/common-licences.sh
. "$(dirname "$0")/common-licences.sh"
stack=$(bash "$(dirname "$0")/mingw-stack.sh" prefix)
rule=$(printf '=%.0s' {1..100})
# The installed packages whose archives the compiler links into every executable.
readonly runtime_packages=(mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix-runtime
  g++-mingw-w64-x86-64-posix)

cat <<'EOF'
Third-party notices of vantor-provider-dyn for Windows

The Windows (x86-64) executable of vantor-provider-dyn is linked statically: it holds the
libraries listed below, built from the Debian source packages named, in the versions given, and
the runtime of the MinGW-w64 compiler. After the list come the copyright and licence statements
of each, as its Debian package gives them, and then the full texts of the common licences those
statements refer to.

GMP and MPFR are licensed under the GNU Lesser General Public License. Each release also offers a
relinking kit for Windows (the archive whose name ends in "_windows_amd64_relink.zip", listed in
the same SHA256SUMS): the rest of the executable as the object and static archives it was linked
from, with a script that links them again against versions of those libraries of your choosing.

EOF
copyrights=()
while read -r source version; do
  echo "${source} ${version}, built from its Debian source package"
  copyrights+=("${source} ${version}|${stack}/share/copyright/${source}")
done < <(grep -v '^installed ' "${stack}/SOURCES")
for package in "${runtime_packages[@]}"; do
  read -r source version < <(dpkg-query -W -f='${source:Package} ${Version}\n' "${package}")
  echo "${source} ${version}, from the Debian package ${package}"
  copyrights+=(
    "${source} ${version} (Debian package ${package})|/usr/share/doc/${package}/copyright")
done

files=()
for entry in "${copyrights[@]}"; do
  copyright=${entry#*|}
  printf '\n%s\n%s\n%s\n\n' "${rule}" "${entry%%|*}" "${rule}"
  cat "${copyright}"
  files+=("${copyright}")
done

common_licences "${files[@]}"
