#!/usr/bin/env bash
# Writes the relinking kit of a shipped build into OUT_DIR: for each shipped executable (the
# plug-in and dyn-export), everything it is made of except the GNU C Library, GMP, MPFR and the
# compiler's runtime, as one relocatable object, and a script that links it again, against those
# libraries as found on the machine that runs it. The executables link glibc (and the plug-in GMP
# and MPFR) statically, and their licence (the GNU LGPL) asks that whoever receives them can
# relink them with versions of their own; the kit is that.
#
# The inputs come from the linker's map of each shipped link (`<executable>.map`): `ld -r` takes
# the same objects and archives and pulls the same members out of them. Debug information is left
# out; the objects' bytes depend only on their inputs.
# Usage: scripts/relink-kit.sh BUILD_DIR OUT_DIR EXECUTABLE_NAME
#   (EXECUTABLE_NAME: the plug-in's release name, vantor-provider-dyn_vVERSION)
set -euo pipefail
if (($# != 3)); then
  echo "usage: scripts/relink-kit.sh BUILD_DIR OUT_DIR EXECUTABLE_NAME" >&2
  exit 2
fi
build_dir=$1 out_dir=$2 name=$3
mkdir -p "${out_dir}"
out_dir=$(realpath "${out_dir}")

# What the compiler's driver adds by itself (start-up objects, the C++ runtime, libgcc) and the
# libraries under the LGPL stay out; the link scripts name the latter.
excluded='^/usr/lib/gcc/|(^|/)(r?crt[^/]*\.o|lib(c|m|m-[0-9.]+|mvec|dl|rt|pthread|resolv|util|gmp|mpfr)\.a)$'

# relocatable MAP OBJECT: the inputs of the link that MAP (below BUILD_DIR) describes, as OBJECT
# in the kit. The inputs are the files lld's map names as the origin of a section
# ("PATH:(SECTION)" or "ARCHIVE(MEMBER):(SECTION)"), in a fixed order.
relocatable() {
  local map="${build_dir}/$1" object=$2
  [[ -f "${map}" ]] || {
    echo "relink-kit.sh: no linker map ${map}; is ${build_dir} a release build?" >&2
    exit 1
  }
  local inputs
  mapfile -t inputs < <(
    sed -nE 's/^ +([0-9a-f]+ +){3}[0-9]+ +([^ <][^ ]*\.(a|o))(\([^)]*\))?:\(.*$/\2/p' "${map}" |
      LC_ALL=C sort -u | grep -vE "${excluded}")
  (cd "${build_dir}" && ld -r --strip-debug -o "${out_dir}/${object}" \
    --start-group "${inputs[@]}" --end-group)
}

# link_script SCRIPT OBJECT EXECUTABLE: the script of the kit that links OBJECT into EXECUTABLE.
link_script() {
  local script=$1 object=$2 executable=$3
  cat >"${out_dir}/${script}" <<EOF
#!/bin/sh
# Links ${executable} again from ${object}, with the GNU C Library, GMP
# and MPFR that the compiler finds: a static, position-independent executable, as released.
# Needs GCC 12 or later and the static archives of glibc, GMP and MPFR (on Debian: g++,
# libc6-dev, libgmp-dev, libmpfr-dev). CXX names another compiler; LDFLAGS is added to the link,
# for example -L/opt/mpfr/lib for an MPFR of your own.
# Usage: sh ${script} [OUTPUT]   (default: ${executable} beside this script)
set -eu
cd "\$(dirname "\$0")"
exec \${CXX:-g++} -static-pie -Wl,-z,pack-relative-relocs \${LDFLAGS:-} \\
  -o "\${1:-${executable}}" ${object} -lmpfr -lgmp -latomic -pthread
EOF
  chmod 0755 "${out_dir}/${script}"
}

relocatable src/vantor-provider-dyn.map vantor-provider-dyn.o
link_script link.sh vantor-provider-dyn.o "${name}"
relocatable tools/dyn-export/dyn-export.map dyn-export.o
link_script link-dyn-export.sh dyn-export.o dyn-export

cat >"${out_dir}/README" <<EOF
Relinking kit of ${name} and dyn-export

The released executables ${name} and dyn-export link the GNU C Library
(and the plug-in GMP and MPFR) statically. Their licence, the GNU Lesser General Public License,
lets you replace them with versions of your own; this kit is what you need for that:

  vantor-provider-dyn.o   the rest of the plug-in: the provider and every other library that
                          THIRD_PARTY_NOTICES lists, as one object file
  link.sh                 links it with the glibc, GMP and MPFR that your compiler finds
  dyn-export.o            the rest of dyn-export, as one object file
  link-dyn-export.sh      links it in the same way

  sh link.sh                           # with the libraries installed on this machine
  LDFLAGS=-L/opt/mpfr/lib sh link.sh   # with an MPFR of your own
  sh link-dyn-export.sh                # dyn-export
EOF
