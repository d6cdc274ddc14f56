#!/usr/bin/env bash
# The libraries of the Windows build (preset windows), cross-built with Debian's MinGW-w64 from
# Debian's own source packages as static archives: zlib, abseil, protobuf, re2, c-ares, OpenSSL,
# gRPC, libcurl (HTTP and HTTPS over OpenSSL only), GMP, MPFR and utf8proc, and googletest from
# the source that libgtest-dev installs. The header-only nlohmann/json is copied from its
# installed -dev package. Only what the plug-in and its tests link is
# built: no protoc, no gRPC plug-ins, none of gRPC's unsecure or reflection libraries.
#
# The result is cached outside the work tree, shared by every clone:
#   ${VN_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/vantor-provider-dyn}/mingw/<key>/
# where the key is a hash of the source versions, the toolchain's package versions and this
# recipe (this script, scripts/source-apt.sh and cmake/mingw-toolchain.cmake). A prefix counts
# as built once it holds the file SOURCES, written last; a build that was cut short is begun
# again. One build runs at a time, whichever clone asks.
#
# The source versions are the newest the archive offers (the installed binary packages may be
# older than anything still in it), read from the private package lists of scripts/source-apt.sh
# under mingw/apt. Those lists are refreshed only when the stack they name is not built, so a
# built stack stays in use until the recipe or the toolchain changes.
#
# Paths of the builder stay out of every object: each compile maps the work folder and the prefix
# to neutral names, and OpenSSL's compiled-in folders name the Windows location that only an
# administrator can write ("C:/Program Files/Common Files/SSL"), not a folder of this machine.
#
# Takes about 6 minutes with JOBS=8 (gRPC two of them), several times that on 2 cores; JOBS=N
# caps the parallel compiles (default: every core).
#
# Usage: scripts/mingw-stack.sh [build]   builds it unless it is there already (deps.sh runs this
#                                         when the Windows build is asked for)
#        scripts/mingw-stack.sh prefix    prints the folder of the built stack; fails when there
#                                         is none for this recipe
#        scripts/mingw-stack.sh log       prints where deps.sh logs a build in the background
set -euo pipefail

mode="${1:-build}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/source-apt.sh
. "${here}/source-apt.sh"
toolchain_file="${here}/../cmake/mingw-toolchain.cmake"
cache_root="${VN_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME}/.cache}/vantor-provider-dyn}"
stack_dir="${cache_root}/mingw"
jobs="${JOBS:-$(nproc)}"

readonly source_packages=(zlib abseil protobuf re2 c-ares openssl grpc curl gmp mpfr4 utf8proc)
# Installed packages whose contents or programs go into the stack: the cross compiler and its
# Windows headers and runtime, the code generators that gRPC's own build runs, googletest's
# source and the header-only libraries.
readonly installed_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev cmake protobuf-compiler googletest nlohmann-json3-dev
)

usage() {
  echo "usage: scripts/mingw-stack.sh [build|prefix|log]" >&2
  exit 2
}

# The stack's key: what the sources resolve to in the private lists, the installed packages and
# the recipe. Prints nothing when the lists name no version of some source.
stack_key() {
  local p v
  {
    for p in "${source_packages[@]}"; do
      v=$(source_apt_newest "${p}")
      [[ -n "${v}" ]] || return 0
      echo "source ${p} ${v}"
    done
    dpkg-query -W -f='installed ${Package} ${Version}\n' "${installed_packages[@]}"
    sha256sum "${BASH_SOURCE[0]}" "${here}/source-apt.sh" "${toolchain_file}" | cut -d' ' -f1
  } | sha256sum | cut -c1-16
}

resolve_prefix() {
  local key
  key=$(stack_key)
  if [[ -n "${key}" ]]; then
    echo "${stack_dir}/${key}"
  fi
}

case "${mode}" in
  log)
    mkdir -p "${stack_dir}"
    echo "${stack_dir}/build.log"
    exit 0
    ;;
  prefix)
    source_apt_use "${stack_dir}/apt"
    prefix=$(resolve_prefix)
    if [[ -z "${prefix}" || ! -f "${prefix}/SOURCES" ]]; then
      echo "mingw-stack.sh: the Windows libraries are not built; run scripts/mingw-stack.sh" >&2
      exit 1
    fi
    echo "${prefix}"
    exit 0
    ;;
  build) ;;
  *) usage ;;
esac

mkdir -p "${stack_dir}"
exec 9>"${stack_dir}/lock"
flock 9
source_apt_setup "${stack_dir}/apt"

prefix=$(resolve_prefix)
if [[ -n "${prefix}" && -f "${prefix}/SOURCES" ]]; then
  exit 0
fi
apt-get "${source_apt_options[@]}" -qq update >"${stack_dir}/apt-update.log" 2>&1 ||
  cat "${stack_dir}/apt-update.log" >&2
prefix=$(resolve_prefix)
if [[ -z "${prefix}" ]]; then
  echo "mingw-stack.sh: the package lists offer no source of one of: ${source_packages[*]}" >&2
  exit 1
fi
if [[ -f "${prefix}/SOURCES" ]]; then
  exit 0
fi

started=${SECONDS}
echo "building the Windows libraries in ${prefix} (about 6 minutes with 8 jobs)" >&2
# Left by a build that was cut short: work folders, and prefixes never finished.
rm -rf "${stack_dir}"/work.*
for stale in "${stack_dir}"/*/; do
  if [[ "${stale}" != "${stack_dir}/apt/" && ! -f "${stale}SOURCES" ]]; then
    rm -rf "${stale}"
  fi
done
work=$(mktemp -d "${stack_dir}/work.XXXXXX")
# The logs of a failed build are kept for a look, in mingw/failed-logs.
finish() {
  local status=$?
  if ((status != 0)); then
    rm -rf "${stack_dir}/failed-logs"
    mv "${work}/logs" "${stack_dir}/failed-logs" || true
  fi
  rm -rf "${work}"
}
trap finish EXIT
mkdir -p "${work}/src" "${work}/build" "${work}/logs" "${prefix}"

# Each compile maps the work folder and the prefix out of its objects (__FILE__ of every library
# and of the headers of the libraries below it).
neutral="-ffile-prefix-map=${work}=. -ffile-prefix-map=${prefix}=mingw"
export VN_MINGW_PREFIX="${prefix}"
cmake_common=(
  -G Ninja "-DCMAKE_TOOLCHAIN_FILE=${toolchain_file}" -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "-DCMAKE_INSTALL_PREFIX=${prefix}"
  "-DCMAKE_C_FLAGS=${neutral}" "-DCMAKE_CXX_FLAGS=${neutral}" -DCMAKE_CXX_STANDARD=17
)

# step NAME COMMAND...: runs one step with its output in a log; on failure shows the log's end.
# The step runs as a job of its own, so that the first failing command inside it ends it (a
# function called as an if condition would run on past failures).
step() {
  local name=$1 t0=${SECONDS}
  shift
  ("$@") >"${work}/logs/${name}.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "${work}/logs/${name}.log" >&2
    echo "mingw-stack.sh: ${name} failed" >&2
    exit 1
  fi
  printf '  %-10s %4ds\n' "${name}" $((SECONDS - t0)) >&2
}

# Unpacks source package $1 (Debian's patches applied) and prints its folder.
fetch() {
  local version
  version=$(source_apt_newest "$1")
  (cd "${work}/src" && apt-get "${source_apt_options[@]}" -qq source "$1=${version}") \
    >>"${work}/logs/fetch.log" 2>&1
  echo "${1} ${version}" >>"${work}/SOURCES"
}
src_of() {
  find "${work}/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
}

cmake_library() {
  local name=$1 src=$2
  shift 2
  cmake -S "${src}" -B "${work}/build/${name}" "${cmake_common[@]}" "$@"
  cmake --build "${work}/build/${name}" -j "${jobs}"
  cmake --install "${work}/build/${name}"
}

build_zlib() {
  # Only the static library; it is installed under the name the finders look for.
  local src
  src=$(src_of zlib)
  cmake -S "${src}" -B "${work}/build/zlib" "${cmake_common[@]}"
  cmake --build "${work}/build/zlib" -j "${jobs}" --target zlibstatic
  mkdir -p "${prefix}/lib" "${prefix}/include"
  cp "${work}/build/zlib/libzlibstatic.a" "${prefix}/lib/libz.a"
  cp "${src}/zlib.h" "${work}/build/zlib/zconf.h" "${prefix}/include/"
}

build_abseil() {
  cmake_library abseil "$(src_of abseil)" -DABSL_PROPAGATE_CXX_STD=ON -DABSL_BUILD_TESTING=OFF \
    -DABSL_ENABLE_INSTALL=ON
}

build_protobuf() {
  # The runtime library only: code is generated by the build machine's protoc.
  cmake_library protobuf "$(src_of protobuf)" -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=ON \
    -Dprotobuf_BUILD_SHARED_LIBS=OFF "-DZLIB_ROOT=${prefix}"
}

build_re2() {
  # The source package drops the generated Unicode tables; they are made again as Debian's own
  # build does (REBUILD_TABLES), from unicode-data's files, with the system's Python.
  local src
  src=$(src_of re2)
  perl "${src}/re2/make_perl_groups.pl" >"${src}/re2/perl_groups.cc"
  (cd "${src}/re2" && /usr/bin/python3 make_unicode_casefold.py >unicode_casefold.cc &&
    /usr/bin/python3 make_unicode_groups.py >unicode_groups.cc)
  cmake_library re2 "${src}" -DRE2_BUILD_TESTING=OFF
}

build_cares() {
  # Debian's backport of a security fix uses glibc's INADDRSZ, which Windows lacks; c-ares
  # itself calls the constant NS_INADDRSZ.
  local src
  src=$(src_of c-ares)
  sed -i 's/\([^_]\)INADDRSZ/\1NS_INADDRSZ/g' "${src}/src/lib/inet_net_pton.c"
  cmake_library c-ares "${src}" -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_BUILD_TOOLS=OFF \
    -DCARES_BUILD_TESTS=OFF
}

build_openssl() {
  # libcrypto and libssl only, without loadable modules and engines. The folders compiled into
  # the library (configuration, engines, modules) are all the administrators' Windows folder;
  # OpenSSL's Configure would put its prefix in front of a Windows path. The compiler line it
  # records for `openssl version -f` is written without the path map, which names the builder's
  # folder.
  local src ssl_dir="C:/Program Files/Common Files/SSL"
  src=$(src_of openssl)
  local dirs=("OPENSSLDIR=${ssl_dir}" "ENGINESDIR=${ssl_dir}/engines-3"
    "MODULESDIR=${ssl_dir}/ossl-modules")
  cd "${src}"
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests no-module \
    no-engine "--prefix=${prefix}" --libdir=lib CC=gcc-posix "-ffile-prefix-map=${work}=."
  local cflags
  cflags=$(sed -n 's/^CFLAGS=//p' Makefile | sed "s|-ffile-prefix-map=${work}=. *||")
  make crypto/buildinf.h "CFLAGS=${cflags}"
  make -j "${jobs}" build_libs "${dirs[@]}"
  make install_dev "${dirs[@]}"
}

build_grpc() {
  # The source package has no third_party folder: every dependency comes from the prefix. Only
  # grpc++ and what it needs is built, and only that is installed (gRPC's CMakeLists would
  # install the unsecure, reflection and code generator libraries too).
  local src t
  src=$(src_of grpc)
  for t in grpc_unsecure 'grpc++_unsecure' 'grpc++_alts' 'grpc++_error_details' \
    'grpc++_reflection' grpc_plugin_support grpcpp_channelz; do
    perl -0pi -e "s/if\\(gRPC_INSTALL( AND NOT gRPC_USE_PROTO_LITE)?\\)(\\n\\s*install\\(TARGETS \\Q${t}\\E )/if(FALSE)\$2/" \
      "${src}/CMakeLists.txt"
  done
  # Its listening sockets are bound for this process alone, as the plug-in's own are: without
  # SO_EXCLUSIVEADDRUSE another program may bind the same port on Windows.
  perl -0pi -e 's/(\n  error = grpc_tcp_prepare_socket\(sock\);\n  if \(!error.ok\(\)\) \{\n    goto failure;\n  \}\n)/$1  {\n    BOOL exclusive = TRUE;\n    if (setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&exclusive,\n                   sizeof exclusive) == SOCKET_ERROR) {\n      error = GRPC_WSA_ERROR(WSAGetLastError(), "setsockopt(SO_EXCLUSIVEADDRUSE)");\n      goto failure;\n    }\n  }\n/' \
    "${src}/src/core/lib/iomgr/tcp_server_windows.cc"
  grep -q SO_EXCLUSIVEADDRUSE "${src}/src/core/lib/iomgr/tcp_server_windows.cc"
  cmake -S "${src}" -B "${work}/build/grpc" "${cmake_common[@]}" \
    -DgRPC_ABSL_PROVIDER=package -DgRPC_CARES_PROVIDER=package -DgRPC_PROTOBUF_PROVIDER=package \
    -DgRPC_RE2_PROVIDER=package -DgRPC_SSL_PROVIDER=package -DgRPC_ZLIB_PROVIDER=package \
    -DgRPC_PROTOBUF_PACKAGE_TYPE=CONFIG -DgRPC_BENCHMARK_PROVIDER=none -DgRPC_BUILD_TESTS=OFF \
    -DgRPC_INSTALL=ON -DgRPC_BUILD_CODEGEN=OFF -DgRPC_BUILD_CSHARP_EXT=OFF \
    -DgRPC_BUILD_GRPC_CPP_PLUGIN=OFF -DgRPC_BUILD_GRPC_CSHARP_PLUGIN=OFF \
    -DgRPC_BUILD_GRPC_NODE_PLUGIN=OFF -DgRPC_BUILD_GRPC_OBJECTIVE_C_PLUGIN=OFF \
    -DgRPC_BUILD_GRPC_PHP_PLUGIN=OFF -DgRPC_BUILD_GRPC_PYTHON_PLUGIN=OFF \
    -DgRPC_BUILD_GRPC_RUBY_PLUGIN=OFF -DgRPC_BACKWARDS_COMPATIBILITY_MODE=OFF \
    "-DOPENSSL_ROOT_DIR=${prefix}" -DOPENSSL_USE_STATIC_LIBS=TRUE "-DZLIB_ROOT=${prefix}"
  cmake --build "${work}/build/grpc" -j "${jobs}" --target 'grpc++'
  cmake --install "${work}/build/grpc"
}

build_curl() {
  # As the Linux build's libcurl: HTTP and HTTPS over OpenSSL, nothing else. Windows has no
  # bundle of trusted roots at a fixed place; the Dyn client asks for the system's certificate
  # store instead.
  cmake_library curl "$(src_of curl)" -DBUILD_CURL_EXE=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DENABLE_UNICODE=OFF "-DOPENSSL_ROOT_DIR=${prefix}" -DOPENSSL_USE_STATIC_LIBS=TRUE
}

# Configures source package $1 with the arguments that follow, in a copy of its own. Debian
# regenerates the build system of both users (dh_autoreconf); their tarballs need it. The host
# names no processor, so GMP's assembly is the generic x86-64 one, not tuned to this machine.
configure_autotools() {
  local name=$1
  shift
  cp -a "$(src_of "${name}")" "${work}/build/${name}"
  cd "${work}/build/${name}"
  autoreconf -fi
  ./configure --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu CC=x86_64-w64-mingw32-gcc-posix \
    "CFLAGS=-O2 ${neutral}" --disable-shared --enable-static "--prefix=${prefix}" "$@"
}

build_gmp() {
  configure_autotools gmp
  make -j "${jobs}"
  make install
}

build_mpfr() {
  # The library alone: its manual needs makeinfo.
  configure_autotools mpfr4 "--with-gmp=${prefix}"
  make -j "${jobs}" -C src
  make -C src install
  make install-pkgconfigDATA
}

build_utf8proc() {
  # Its package file asks those who link it for the definition that exports its functions from
  # a DLL; a static library needs UTF8PROC_STATIC instead (as its CMake package file says).
  cmake_library utf8proc "$(src_of utf8proc)" -DUTF8PROC_ENABLE_TESTING=OFF
  sed -i 's/-DUTF8PROC_EXPORTS/-DUTF8PROC_STATIC/' "${prefix}/lib/pkgconfig/libutf8proc.pc"
}

build_googletest() {
  cmake_library googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF
}

copy_header_only() {
  # Its installed files, in the same layout below the prefix.
  local f
  dpkg -L nlohmann-json3-dev | while read -r f; do
    case "${f}" in
      /usr/include/* | /usr/share/cmake/*)
        if [[ -f "${f}" ]]; then
          mkdir -p "$(dirname "${prefix}/${f#/usr/}")"
          cp "${f}" "${prefix}/${f#/usr/}"
        fi
        ;;
    esac
  done
}

for p in "${source_packages[@]}"; do
  step "fetch-${p}" fetch "${p}"
done
step zlib build_zlib
step abseil build_abseil
step protobuf build_protobuf
step re2 build_re2
step c-ares build_cares
step openssl build_openssl
step grpc build_grpc
step curl build_curl
step gmp build_gmp
step mpfr build_mpfr
step utf8proc build_utf8proc
step googletest build_googletest
step headers copy_header_only

# What is not linked is not kept: programs, manuals, documentation. Kept: each source's
# copyright file, for the third-party notices of the Windows release (scripts/notices-windows.sh).
rm -rf "${prefix}/bin" "${prefix}/share/man" "${prefix}/share/doc" "${prefix}/share/info"
for p in "${source_packages[@]}"; do
  mkdir -p "${prefix}/share/copyright"
  cp "$(src_of "${p}")/debian/copyright" "${prefix}/share/copyright/${p}"
done
rm -f "${prefix}"/lib/*.la
dpkg-query -W -f='installed ${Package} ${Version}\n' "${installed_packages[@]}" >>"${work}/SOURCES"
mv "${work}/SOURCES" "${prefix}/SOURCES"
echo "the Windows libraries took $((SECONDS - started))s; $(du -sh "${prefix}" | cut -f1) in ${prefix}" >&2
