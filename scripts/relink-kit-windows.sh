#!/usr/bin/env bash
# Writes the relinking kit of the Windows build into OUT_DIR: everything the executable is made
# of except GMP, MPFR and the runtime of the MinGW-w64 compiler, as the object and the static
# archives that the link took, and a script that links them again with a MinGW-w64 compiler,
# against the GMP and MPFR it finds. The executable links GMP and MPFR statically, and their
# licence (the GNU LGPL) asks that whoever receives it can relink it with versions of their own;
# the kit is that.
#
# The inputs are the files that GNU ld's map of the link (`<executable>.map`) says it loaded
# ("LOAD PATH"), in that order, without their debug information. They stay separate files: GNU
# ld's `-r` merges the COMDAT sections of PE objects wrongly, and its object does not link again.
# The compiler's runtime and the system's import libraries (under the MinGW-w64 folders) stay
# out; the latter are named to the link script.
# Usage: scripts/relink-kit-windows.sh BUILD_DIR OUT_DIR EXECUTABLE_NAME
set -euo pipefail
if (($# != 3)); then
  echo "usage: scripts/relink-kit-windows.sh BUILD_DIR OUT_DIR EXECUTABLE_NAME" >&2
  exit 2
fi
build_dir=$1 out_dir=$2 name=$3
map="${build_dir}/src/vantor-provider-dyn.exe.map"
[[ -f "${map}" ]] || {
  echo "relink-kit-windows.sh: no linker map ${map}; is ${build_dir} a Windows build?" >&2
  exit 1
}
out_dir=$(realpath "${out_dir}")

readonly runtime='^/usr/(lib/gcc|x86_64-w64-mingw32)/'
# What the compiler's driver links by itself.
readonly driver_libraries=' mingw32 mingwex moldname msvcrt gcc gcc_eh stdc++ '
mapfile -t loaded < <(sed -nE 's/^LOAD (.*\.(a|o|obj))$/\1/p' "${map}")
inputs=() libraries=()
for f in "${loaded[@]}"; do
  library=$(basename "${f}")
  library=${library#lib}
  library=${library%.a}
  if [[ "${library}" == gmp || "${library}" == mpfr ]]; then
    continue
  elif [[ "$(realpath -m "${f}")" =~ ${runtime} ]]; then
    # The system's import libraries and libatomic are named to the link; the start-up objects
    # and the rest of the runtime the driver adds itself.
    [[ "${f}" == *.a && "${driver_libraries}" != *" ${library} "* ]] || continue
    [[ " ${libraries[*]} " == *" -l${library} "* ]] || libraries+=("-l${library}")
  elif [[ " ${inputs[*]} " != *" ${f} "* ]]; then
    inputs+=("${f}")
  fi
done
mkdir -p "${out_dir}/objects"
names=()
for f in "${inputs[@]}"; do
  name_of=$(basename "${f}")
  [[ " ${names[*]} " != *" objects/${name_of} "* ]] || {
    echo "relink-kit-windows.sh: two inputs named ${name_of}" >&2
    exit 1
  }
  names+=("objects/${name_of}")
  # Without SOURCE_DATE_EPOCH, objcopy stamps each object's header with the time.
  (cd "${build_dir}" && SOURCE_DATE_EPOCH=0 \
    x86_64-w64-mingw32-objcopy --strip-debug "${f}" "${out_dir}/objects/${name_of}")
done

cat >"${out_dir}/link.sh" <<EOF
#!/bin/sh
# Links ${name} again from the files of objects/, with the GMP and MPFR
# that the compiler finds: a static 64-bit Windows console executable, as released.
# Needs the MinGW-w64 C++ compiler (GCC 12 or later, POSIX threads) and static archives of GMP and
# MPFR built with it. CXX names another compiler (default: x86_64-w64-mingw32-g++-posix); LDFLAGS
# is added to the link, for example -L/opt/mpfr/lib for an MPFR of your own.
# Usage: sh link.sh [OUTPUT]   (default: ${name} beside this script)
set -eu
cd "\$(dirname "\$0")"
exec \${CXX:-x86_64-w64-mingw32-g++-posix} -static -Wl,--no-insert-timestamp \${LDFLAGS:-} \\
  -o "\${1:-${name}}" -Wl,--start-group ${names[*]} -Wl,--end-group -lmpfr -lgmp \\
  ${libraries[*]}
EOF
chmod 0755 "${out_dir}/link.sh"

cat >"${out_dir}/README" <<EOF
Relinking kit of ${name}

The released executable ${name} links GMP and MPFR statically. Their licence,
the GNU Lesser General Public License, lets you replace them with versions of your own; this
kit is what you need for that:

  objects/                the rest of the executable: the provider and every other library that
                          THIRD_PARTY_NOTICES lists, as the object and static archives it was
                          linked from
  link.sh                 links it with the GMP and MPFR that your MinGW-w64 compiler finds

  sh link.sh                           # with the libraries your compiler finds
  LDFLAGS=-L/opt/mpfr/lib sh link.sh   # with an MPFR of your own
EOF
