# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# std::thread and std::mutex need), against the libraries of scripts/mingw-stack.sh. The stack's
# folder comes from VN_MINGW_PREFIX or, when that is unset, from the script itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT DEFINED ENV{VN_MINGW_PREFIX})
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/mingw-stack.sh" prefix
    OUTPUT_VARIABLE vn_mingw_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE vn_mingw_status)
  if(NOT vn_mingw_status EQUAL 0)
    message(FATAL_ERROR "the Windows libraries are not built; run scripts/mingw-stack.sh")
  endif()
  # Read once per configure run: try_compile projects load this file again.
  set(ENV{VN_MINGW_PREFIX} "${vn_mingw_prefix}")
endif()

# Libraries, headers and package files from the stack only (the compiler knows its own Windows
# headers); programs, such as protoc and grpc_cpp_plugin, from the build machine.
set(CMAKE_FIND_ROOT_PATH "$ENV{VN_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{VN_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
