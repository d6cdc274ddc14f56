#!/usr/bin/env bash
# The shipped build's objects do not depend on where the tree, its build folder and the cache of
# the shipped libcurl lie, nor on whether ccache rewrote the paths: two copies of the sources in
# folders of different names, each configured as the release preset is (the second reaching the
# cache through another path, and compiled through ccache with a base folder),
# compile the plug-in's main and the Dyn client's libcurl transport to the same bytes (debug
# information included, which names source files, generated headers of the build folder, libcurl's
# headers and the compiler's working folder).
# Usage: reproducible_objects_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

objects=(
  src/CMakeFiles/vantor-provider-dyn.dir/main.cpp.o
  src/dynapi/CMakeFiles/vn_dynapi.dir/curl_transport.cpp.o
)
curl_prefix=$(bash "${source_dir}/scripts/curl-static.sh" prefix)
mkdir -p "${work}/other-cache"
ln -s "$(dirname "${curl_prefix}")" "${work}/other-cache/curl"

trees=("${work}/a/src" "${work}/second-place/tree")
caches=("${VN_CACHE_DIR:-}" "${work}/other-cache")
for i in 0 1; do
  tree=${trees[i]}
  mkdir -p "${tree}"
  tar -C "${source_dir}" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . |
    tar -C "${tree}" -xf -
  VN_CACHE_DIR=${caches[i]} cmake -S "${tree}" -B "${tree}/build/shipped" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_STATIC_LINK=ON -DVN_BUILD_TESTS=OFF \
    -DVN_BUILD_BENCHMARKS=OFF >"${work}/configure.log" || {
    cat "${work}/configure.log"
    exit 1
  }
  # Compiled afresh: a cached object would hide what the compiler writes. The second tree goes
  # through ccache (with an empty cache of its own) as scripts/test.sh uses it: with a base
  # folder, which ccache turns into paths relative to the build folder before the compiler sees
  # them.
  ccache_env=(CCACHE_DISABLE=1)
  ((i == 1)) && ccache_env=(CCACHE_DIR="${work}/ccache" CCACHE_BASEDIR="${tree}" CCACHE_NOHASHDIR=true)
  env "${ccache_env[@]}" cmake --build "${tree}/build/shipped" --target "${objects[@]}" \
    >"${work}/build.log" || {
    cat "${work}/build.log"
    exit 1
  }
done
status=0
for object in "${objects[@]}"; do
  if cmp "${trees[0]}/build/shipped/${object}" "${trees[1]}/build/shipped/${object}"; then
    echo "ok: ${object} is the same in both places"
  else
    echo "FAIL: ${object} differs between the places; folder names in the second:"
    strings -a "${trees[1]}/build/shipped/${object}" | grep -F -e "${work}" -e "${curl_prefix}" |
      head
    status=1
  fi
done
exit "${status}"
