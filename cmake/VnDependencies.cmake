# Every dependency is a Debian package (scripts/deps.sh installs them), found here once.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# The Windows libraries (scripts/mingw-stack.sh) are static archives only.
if(WIN32)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
# The shipped build links a libcurl of its own (VnShippedBuild.cmake), the Windows build the one
# of its libraries.
if(WIN32)
  find_package(CURL CONFIG REQUIRED)
elseif(NOT VN_STATIC_LINK)
  find_package(CURL REQUIRED)
endif()
pkg_check_modules(MPFR REQUIRED IMPORTED_TARGET mpfr)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
find_library(GMP_LIBRARY gmp REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
if(VN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
# The Windows build has only the start-up baseline of the benchmarks, which needs neither.
if(VN_BUILD_BENCHMARKS AND NOT VN_FUZZ AND NOT WIN32)
  find_package(benchmark REQUIRED)
  # Only the MessagePack benchmark uses it, as the library to compare with (target msgpackc-cxx,
  # header-only).
  find_package(msgpack CONFIG REQUIRED)
endif()
