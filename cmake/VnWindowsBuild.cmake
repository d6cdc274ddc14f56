# The Windows build (preset windows): the plug-in and its unit tests as 64-bit Windows console
# executables, cross-built with MinGW-w64 against the libraries of scripts/mingw-stack.sh, with
# the tests run under Wine. The emulator and the devhost are Linux programs and are not built.
#
# - Every executable is linked statically (the C++ runtime, libgcc and winpthreads too), so it
#   imports only DLLs of Windows itself.
# - Paths of the build machine are mapped out of the objects and the linker writes no time stamp
#   into the executable, so that two builds of one commit give the same bytes.
# - Tests run through tests/windows/wine.sh with a Wine prefix of the build folder's own, made
#   afresh by the fixture test wine.start at the start of each ctest run and ended by wine.stop.

add_link_options(-static -Wl,--no-insert-timestamp)
# windows.h without its graphics part, whose macros (ERROR among them) clash with names of the
# protocol's generated code.
add_compile_definitions(NOGDI WIN32_LEAN_AND_MEAN NOMINMAX)
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build"
                    "-ffile-prefix-map=$ENV{VN_MINGW_PREFIX}=mingw")

set(VN_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine")
set(VN_WINE "${PROJECT_SOURCE_DIR}/tests/windows/wine.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR "${VN_WINE};test;${VN_WINE_PREFIX}")
