#!/usr/bin/env bash
# The shipped build's objects do not depend on where the tree and its build folder lie: two
# copies of the sources in folders of different names, each configured as the release preset
# is, compile the plug-in's main to the same bytes (debug information included, which names
# source files, generated headers of the build folder and the compiler's working folder).
# Usage: reproducible_objects_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT

object=src/CMakeFiles/vantor-provider-dyn.dir/main.cpp.o
for tree in "${work}/a/src" "${work}/second-place/tree"; do
  mkdir -p "${tree}"
  tar -C "${source_dir}" --exclude='./build*' --exclude=./dist --exclude=./.git -cf - . |
    tar -C "${tree}" -xf -
  cmake -S "${tree}" -B "${tree}/build/shipped" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVN_STATIC_LINK=ON -DVN_BUILD_TESTS=OFF -DVN_BUILD_BENCHMARKS=OFF >"${work}/configure.log" ||
    { cat "${work}/configure.log"; exit 1; }
  # Compiled afresh: a cached object would hide what the compiler writes.
  CCACHE_DISABLE=1 cmake --build "${tree}/build/shipped" --target "${object}" >"${work}/build.log" ||
    { cat "${work}/build.log"; exit 1; }
done
if ! cmp "${work}/a/src/build/shipped/${object}" "${work}/second-place/tree/build/shipped/${object}"; then
  echo "FAIL: main.cpp compiles to different objects in different folders; folder names in it:"
  strings "${work}/a/src/build/shipped/${object}" | grep -F "${work}" | head
  exit 1
fi
echo "ok: main.cpp compiles to the same object in ${work}/a/src and ${work}/second-place/tree"
