# The shipped build (VN_STATIC_LINK=ON, the release preset): one executable that runs on any
# x86-64 Linux with kernel 3.2 or later (glibc's own floor), whatever its C library, and nothing
# else installed.
#
# - gRPC, protobuf, abseil, OpenSSL, zlib, MPFR, GMP, c-ares and utf8proc are linked from the
#   static archives Debian ships beside their shared objects. Imported targets are shared by the
#   whole build, so every program of such a build (tests included) links the archives.
# - libcurl is the HTTP(S)-only archive that scripts/curl-static.sh builds from Debian's own source
#   (Debian's shared libcurl pulls in 33 libraries), resolving names through c-ares; other builds
#   use the system's.
# - The plug-in is linked by lld as a static position-independent executable (vn_ship_executable):
#   glibc, the C++ runtime and libgcc inside, no dynamic loader, no shared library. Nothing it runs
#   needs glibc's NSS modules: names are resolved by c-ares, and it looks up no user or group.
# - Paths of the build machine are mapped out of the objects, so two builds of one commit in
#   different folders (each with its build folder at the same place in its tree) give the same
#   bytes, through ccache or not.

# Points every imported library reachable from the given targets at the static archive beside
# its shared object.
function(vn_use_static_archives)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(NOT imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      foreach(prop IMPORTED_LOCATION IMPORTED_LOCATION_NONE IMPORTED_LOCATION_RELEASE
                   IMPORTED_LOCATION_DEBUG IMPORTED_LOCATION_RELWITHDEBINFO)
        get_target_property(loc ${t} ${prop})
        if(loc)
          vn_static_archive_of("${loc}" archive)
          set_target_properties(${t} PROPERTIES ${prop} "${archive}")
        endif()
      endforeach()
    endif()
    get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
    if(deps)
      set(rewritten)
      foreach(d IN LISTS deps)
        if(TARGET ${d})
          list(APPEND pending ${d})
        else()
          vn_static_archive_of("${d}" d)
        endif()
        list(APPEND rewritten "${d}")
      endforeach()
      set_target_properties(${t} PROPERTIES INTERFACE_LINK_LIBRARIES "${rewritten}")
    endif()
  endwhile()
endfunction()

# The archive for one link item: a path to a shared object, or "-lname" as pkg-config gives it
# (re2 comes that way). Other items are kept; a shared object without an archive is an error.
function(vn_static_archive_of item out)
  set(result "${item}")
  if(item MATCHES "^(/.*)\\.so(\\.[0-9.]+)?$")
    set(result "${CMAKE_MATCH_1}.a")
  elseif(item MATCHES "^-l(.+)$")
    set(candidate "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/lib${CMAKE_MATCH_1}.a")
    if(EXISTS "${candidate}")
      set(result "${candidate}")
    endif()
  endif()
  if(NOT result STREQUAL item AND NOT EXISTS "${result}")
    message(FATAL_ERROR "VN_STATIC_LINK: no static archive for ${item}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Links `target` as it is shipped: in a VN_STATIC_LINK build, fully static and position
# independent (so the kernel still places it at a random address), by lld, with its relative
# relocations packed (RELR: a few kilobytes instead of megabytes applied at every start) and the
# functions that run at start placed side by side (cmake/startup-symbols.txt, made by
# scripts/startup-symbols.sh). Beside the executable the linker writes its map
# (`<target>.map`, every input section and the file it came from) and why it took each archive
# member (`<target>.why`): the third-party notices and the relinking kit are made from the map
# (scripts/release.sh). Only for programs all of whose libraries are archives.
set(VN_SHIPPED_LINK_OPTIONS -static-pie -fuse-ld=lld -Wl,--pack-dyn-relocs=relr)
set(VN_STARTUP_SYMBOLS "${PROJECT_SOURCE_DIR}/cmake/startup-symbols.txt")
function(vn_ship_executable target)
  if(VN_STATIC_LINK)
    target_link_options(${target} PRIVATE ${VN_SHIPPED_LINK_OPTIONS}
      "-Wl,--symbol-ordering-file=${VN_STARTUP_SYMBOLS}" -Wl,--no-warn-symbol-ordering
      "-Wl,-Map=$<TARGET_FILE:${target}>.map" "-Wl,--why-extract=$<TARGET_FILE:${target}>.why")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${VN_STARTUP_SYMBOLS}")
  elseif(WIN32)
    # The Windows build is always linked as shipped; its map makes the relinking kit there
    # (scripts/relink-kit-windows.sh).
    target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE:${target}>.map")
  endif()
endfunction()

if(VN_STATIC_LINK)
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/curl-static.sh" prefix
    OUTPUT_VARIABLE VN_CURL_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE curl_prefix_status)
  if(NOT curl_prefix_status EQUAL 0 OR NOT EXISTS "${VN_CURL_PREFIX}/lib/libcurl.a")
    message(FATAL_ERROR "VN_STATIC_LINK: the HTTP(S)-only libcurl is not built yet "
                        "(expected in ${VN_CURL_PREFIX}); run scripts/deps.sh")
  endif()
  # Set anew at every configure: a cached CURL_DIR would keep a configured build on the libcurl of
  # an earlier recipe of curl-static.sh.
  set(CURL_DIR "${VN_CURL_PREFIX}/lib/cmake/CURL" CACHE PATH "libcurl of the shipped build" FORCE)
  find_package(CURL CONFIG REQUIRED PATHS "${VN_CURL_PREFIX}" NO_DEFAULT_PATH)
  message(STATUS "libcurl for the shipped build: ${VN_CURL_PREFIX}")

  vn_use_static_archives(gRPC::grpc++ protobuf::libprotobuf OpenSSL::SSL OpenSSL::Crypto
                         ZLIB::ZLIB PkgConfig::MPFR PkgConfig::UTF8PROC CURL::libcurl)
  vn_static_archive_of("${GMP_LIBRARY}" GMP_LIBRARY)

  # Paths are written as seen from the build folder, which is how ccache with a base folder
  # (scripts/test.sh sets one) hands them to the compiler: the sources as "../../src/..." for the
  # presets' build/<preset>, the generated headers as "proto/generated/...", the compiler's working
  # folder as "build". The last matching map wins, and the build folder may lie inside the source
  # folder. libcurl's headers come from the cache folder, which lies in the home folder of
  # whoever builds.
  file(RELATIVE_PATH vn_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}/")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=${vn_source_from_build}"
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build"
                      "-ffile-prefix-map=${PROJECT_BINARY_DIR}/="
                      "-ffile-prefix-map=${VN_CURL_PREFIX}=curl")
endif()
