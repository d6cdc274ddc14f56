#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and only those that are
# missing, then builds the HTTP(S)-only libcurl of the shipped build once (scripts/curl-static.sh,
# about a minute on a fresh machine) and sees to the libraries of the Windows build (below). Safe to run any number of times: when everything is present
# it changes nothing and touches no package list.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git curl lld
  libgrpc++-dev libabsl-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libssl-dev libmsgpack-cxx-dev nlohmann-json3-dev libmpfr-dev libgmp-dev libutf8proc-dev
  zlib1g-dev libc-ares-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev clang-tidy-19 clang-format-14
  dpkg-dev zip unzip openssl util-linux gpg gpg-agent time
  # scripts/startup-symbols.sh profiles the start-up under callgrind.
  valgrind
  # The Windows build: the cross compiler, Wine for its tests, and what scripts/mingw-stack.sh
  # needs to build its libraries (re2's Unicode tables, GMP's and MPFR's build systems).
  g++-mingw-w64-x86-64-posix wine wine64 unicode-data python3-six autoconf automake libtool
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

bash "$(dirname "$0")/curl-static.sh"

# The libraries of the Windows build (scripts/mingw-stack.sh): about 6 minutes with 8 jobs, far
# longer on 2 cores. When they are missing they are built in the background, at low priority, so that this run
# goes on without them (test.sh then skips the Windows leg) and the next one has them;
# VN_MINGW_STACK=wait builds them here and now instead.
if ! bash "$(dirname "$0")/mingw-stack.sh" prefix >/dev/null 2>&1; then
  if [[ "${VN_MINGW_STACK:-}" == wait ]]; then
    bash "$(dirname "$0")/mingw-stack.sh"
  else
    log=$(bash "$(dirname "$0")/mingw-stack.sh" log)
    echo "building the Windows libraries in the background (log: ${log})" >&2
    setsid nohup nice -n 10 bash "$(dirname "$0")/mingw-stack.sh" </dev/null >"${log}" 2>&1 &
  fi
fi
