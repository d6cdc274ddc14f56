# Project-wide warning lists and the helpers through which every target is declared.

set(VN_WARNINGS
  -Wall -Wextra -Wcast-qual -Wmissing-declarations -Wnon-virtual-dtor -Wvla
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  # Clang checks the locking that GUARDED_BY and friends declare (base/thread_annotations.h);
  # the lint build's clang-tidy run reports what it finds as errors.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  # libstdc++ 12's std::stable_sort calls its own deprecated get_temporary_buffer, which clang
  # reports at every use.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-deprecated-declarations>)
set(VN_TEST_WARNINGS -Wno-missing-declarations)
if(VN_WERROR)
  list(APPEND VN_WARNINGS -Werror)
endif()

# vn_add_library(name SRCS ... DEPS ... [PUBLIC_DEPS ...])
# A static library whose headers are included as "folder/file.h" from src/.
function(vn_add_library name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SRCS})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${VN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# vn_add_executable(name SRCS ... DEPS ...)
function(vn_add_executable name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_compile_options(${name} PRIVATE ${VN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# vn_add_test(name SRCS ... DEPS ... [LABELS ...])
# One GoogleTest program; its cases are discovered when ctest runs, so building stays cheap.
function(vn_add_test name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_compile_options(${name} PRIVATE ${VN_WARNINGS} ${VN_TEST_WARNINGS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vn_testing GTest::gmock)
  set(props ENVIRONMENT "VN_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(WIN32)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/windows/test_main.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest)
    list(APPEND props FIXTURES_REQUIRED wine)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if("e2e" IN_LIST ARG_LABELS OR "release" IN_LIST ARG_LABELS)
    vn_shipped_check_needs(${name})
  endif()
  # Under Wine the first program of a run may have to make the Wine prefix (seconds, more on a
  # busy machine): listing the tests is given time for that.
  set(discovery_timeout 5)
  if(WIN32)
    set(discovery_timeout 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${discovery_timeout}
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    PROPERTIES ${props})
endfunction()

# vn_shipped_check_needs(target...)
# What the checks of the shipped build (the tests labelled e2e or release) need built. The target
# shipped-checks builds exactly that, so a release build made for those checks alone (the
# release-checks presets) compiles no unit test or benchmark a second time.
function(vn_shipped_check_needs)
  set_property(GLOBAL APPEND PROPERTY VN_SHIPPED_CHECK_NEEDS ${ARGN})
endfunction()

# vn_add_benchmark(name SRCS ... DEPS ...)
function(vn_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_compile_options(${name} PRIVATE ${VN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
