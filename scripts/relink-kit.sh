#!/usr/bin/env bash
# Writes the relinking kit of a shipped build into OUT_DIR: everything the static executable is
# made of except the GNU C Library, GMP, MPFR and the compiler's runtime, as one relocatable
# object, and a script that links it again, against those libraries as found on the machine that
# runs it. The executable links glibc, GMP and MPFR statically, and their licence (the GNU LGPL)
# asks that whoever receives it can relink it with versions of their own; the kit is that.
#
# The inputs come from the linker's map of the shipped link (`<executable>.map`): `ld -r` takes
# the same objects and archives and pulls the same members out of them. Debug information is left
# out; the object's bytes depend only on its inputs.
# Usage: scripts/relink-kit.sh BUILD_DIR OUT_DIR EXECUTABLE_NAME
set -euo pipefail
if (($# != 3)); then
  echo "usage: scripts/relink-kit.sh BUILD_DIR OUT_DIR EXECUTABLE_NAME" >&2
  exit 2
fi
build_dir=$1 out_dir=$2 name=$3
map="${build_dir}/src/vantor-provider-dyn.map"
[[ -f "${map}" ]] || {
  echo "relink-kit.sh: no linker map ${map}; is ${build_dir} a release build?" >&2
  exit 1
}
out_dir=$(realpath "${out_dir}")

# The inputs are the files lld's map names as the origin of a section ("PATH:(SECTION)" or
# "ARCHIVE(MEMBER):(SECTION)"), in a fixed order. What the compiler's driver adds by itself
# (start-up objects, the C++ runtime, libgcc) and the libraries under the LGPL stay out; the link
# script names the latter.
excluded='^/usr/lib/gcc/|(^|/)(r?crt[^/]*\.o|lib(c|m|m-[0-9.]+|mvec|dl|rt|pthread|resolv|util|gmp|mpfr)\.a)$'
mapfile -t inputs < <(
  sed -nE 's/^ +([0-9a-f]+ +){3}[0-9]+ +([^ <][^ ]*\.(a|o))(\([^)]*\))?:\(.*$/\2/p' "${map}" |
    LC_ALL=C sort -u | grep -vE "${excluded}")
mkdir -p "${out_dir}"
(cd "${build_dir}" && ld -r --strip-debug -o "${out_dir}/vantor-provider-dyn.o" \
  --start-group "${inputs[@]}" --end-group)

cat >"${out_dir}/link.sh" <<EOF
#!/bin/sh
# Links ${name} again from vantor-provider-dyn.o, with the GNU C Library, GMP
# and MPFR that the compiler finds: a static, position-independent executable, as released.
# Needs GCC 12 or later and the static archives of glibc, GMP and MPFR (on Debian: g++,
# libc6-dev, libgmp-dev, libmpfr-dev). CXX names another compiler; LDFLAGS is added to the link,
# for example -L/opt/mpfr/lib for an MPFR of your own.
# Usage: sh link.sh [OUTPUT]   (default: ${name} beside this script)
set -eu
cd "\$(dirname "\$0")"
exec \${CXX:-g++} -static-pie -Wl,-z,pack-relative-relocs \${LDFLAGS:-} \\
  -o "\${1:-${name}}" vantor-provider-dyn.o -lmpfr -lgmp -latomic -pthread
EOF
chmod 0755 "${out_dir}/link.sh"

cat >"${out_dir}/README" <<EOF
Relinking kit of ${name}

The released executable ${name} links the GNU C Library, GMP and MPFR
statically. Their licence, the GNU Lesser General Public License, lets you replace them with
versions of your own; this kit is what you need for that:

  vantor-provider-dyn.o   the rest of the executable: the provider and every other library that
                          THIRD_PARTY_NOTICES lists, as one object file
  link.sh                 links it with the glibc, GMP and MPFR that your compiler finds

  sh link.sh                           # with the libraries installed on this machine
  LDFLAGS=-L/opt/mpfr/lib sh link.sh   # with an MPFR of your own
EOF
