#!/usr/bin/env bash
# The libcurl that the shipped build links statically: built once from Debian's own source
# package of the curl version installed here (the one the sanitizer builds use as a shared
# library), with HTTP and HTTPS over OpenSSL only. Names are resolved by c-ares (the library gRPC
# already carries), which reads /etc/resolv.conf and /etc/hosts itself: glibc's getaddrinfo would
# load NSS modules at run time, which a fully static executable cannot count on.
#
# The result lives in a cache folder outside the work tree, shared by every clone and reused
# until the installed curl version or this script changes:
#   ${VN_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/vantor-provider-dyn}/curl/<version>-<recipe>/
#
# The source comes through a private apt configuration under that folder: a copy of the
# system's source list that asks for source packages (deb-src), with lists and downloads of its
# own. apt checks what it fetches against the archive's signed indexes, as for any package. The
# system's apt configuration is never changed.
#
# Usage: scripts/curl-static.sh [build]   builds it unless it is there already (deps.sh runs this)
#        scripts/curl-static.sh prefix    prints the folder it is (or will be) installed in
set -euo pipefail

mode="${1:-build}"
cache_root="${VN_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME}/.cache}/vantor-provider-dyn}"
curl_dir="${cache_root}/curl"

installed=$(dpkg-query -W -f='${source:Package} ${source:Version}' libcurl4-openssl-dev \
  2>/dev/null || true)
read -r source_package source_version <<<"${installed}" || true
if [[ "${source_package:-}" != curl || -z "${source_version:-}" ]]; then
  echo "curl-static.sh: libcurl4-openssl-dev is not installed; run scripts/deps.sh" >&2
  exit 1
fi
recipe=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)
prefix="${curl_dir}/${source_version//:/_}-${recipe}"

case "${mode}" in
  prefix)
    echo "${prefix}"
    exit 0
    ;;
  build) ;;
  *)
    echo "usage: scripts/curl-static.sh [build|prefix]" >&2
    exit 2
    ;;
esac

mkdir -p "${curl_dir}"
# One build at a time, whichever clone asks; the others wait and then find it done.
exec 9>"${curl_dir}/lock"
flock 9
if [[ -f "${prefix}/lib/libcurl.a" ]]; then
  exit 0
fi

echo "building libcurl ${source_version} (HTTP and HTTPS only, static) in ${prefix}" >&2
rm -rf "${curl_dir}"/work.*  # left by a build that was killed
work=$(mktemp -d "${curl_dir}/work.XXXXXX")
trap 'rm -rf "${work}"' EXIT

# The private apt configuration: every deb entry of the system's sources becomes a deb-src one.
apt_dir="${curl_dir}/apt"
mkdir -p "${apt_dir}/sources.list.d" "${apt_dir}/lists/partial" "${apt_dir}/cache/archives/partial"
rm -f "${apt_dir}/sources.list.d/"*
eval "$(apt-config shell system_list Dir::Etc::sourcelist/f system_parts Dir::Etc::sourceparts/d)"
one_line_to_source() { sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$1"; }
deb822_to_source() {
  sed -E '/^Types:/I{/(^|[[:space:]])deb([[:space:]]|$)/s/.*/Types: deb-src/}' "$1"
}
if [[ -f "${system_list:-}" ]]; then
  one_line_to_source "${system_list}" >"${apt_dir}/sources.list"
else
  : >"${apt_dir}/sources.list"
fi
for f in "${system_parts:-/nonexistent}"/*.list; do
  [[ -f "$f" ]] && one_line_to_source "$f" >"${apt_dir}/sources.list.d/$(basename "$f")"
done
for f in "${system_parts:-/nonexistent}"/*.sources; do
  [[ -f "$f" ]] && deb822_to_source "$f" >"${apt_dir}/sources.list.d/$(basename "$f")"
done
apt_options=(
  -o "Dir::Etc::sourcelist=${apt_dir}/sources.list"
  -o "Dir::Etc::sourceparts=${apt_dir}/sources.list.d"
  -o "Dir::State::Lists=${apt_dir}/lists"
  -o "Dir::Cache=${apt_dir}/cache"
)
# A mirror without source indexes only costs a warning; a missing curl source fails below.
apt-get "${apt_options[@]}" -qq update >"${work}/apt.log" 2>&1 || cat "${work}/apt.log" >&2
if ! (cd "${work}" && apt-get "${apt_options[@]}" -qq source "curl=${source_version}") \
  >>"${work}/apt.log" 2>&1; then
  cat "${work}/apt.log" >&2
  echo "curl-static.sh: cannot fetch the source package curl ${source_version}" >&2
  exit 1
fi
src=$(find "${work}" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)

# Debian's hardening flags; paths of this machine are kept out of the objects.
build="${work}/build"
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cflags+=" -ffile-prefix-map=${src}=$(basename "${src}") -ffile-prefix-map=${build}=build"
options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${cflags}"
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DUSE_NGHTTP2=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
  -DENABLE_ARES=ON
  # Debian's locations; the Dyn client looks for the bundles of other systems itself.
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs
  "-DCMAKE_INSTALL_PREFIX=${work}/install"
)
if ! {
  cmake -S "${src}" -B "${build}" "${options[@]}" &&
    cmake --build "${build}" -j "$(nproc)" &&
    cmake --install "${build}"
} >"${work}/build.log" 2>&1; then
  tail -n 40 "${work}/build.log" >&2
  echo "curl-static.sh: building libcurl failed" >&2
  exit 1
fi
echo "curl ${source_version}, built by scripts/curl-static.sh ${recipe}" >"${work}/install/SOURCE"
mv "${work}/install" "${prefix}"
