# Build rules shared by every folder.
#
# Programs go to <build>/bin, shared libraries to <build>/lib as <name>.so
# (no "lib" prefix), so that the loader finds the libraries that the station
# and the modules load by name in the program's library folder.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/archive)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(BENCHDESK_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)

# One instance per phone position: a copied library must keep its own globals,
# so nothing may be exported that its header does not name, and no symbol may
# be merged across copies by the dynamic linker (GNU unique symbols).
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# GCC 12 warns wrongly about memcpy overlaps inside std::string when it inlines
# at -O2 (a known false positive of that compiler's libstdc++); nothing in our
# code is concerned.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endif()
add_link_options(-Wl,-z,origin)
# Shared libraries must name every library they need. (Not in the fuzz build:
# clang keeps the sanitizer runtime in the programs, so its libraries leave
# those symbols to the program.)
if(NOT BENCHDESK_FUZZ)
  add_link_options(-Wl,--no-undefined)
endif()

if(BENCHDESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BENCHDESK_FUZZ)
  # Coverage for the code under test; the fuzzer programs add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BENCHDESK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# bd_shared_library(<name> SOURCES ... [LINKS ...] [INCLUDES ...])
# A shared library <name>.so in the library folder. Its public header lives in
# include/ of its folder.
function(bd_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" BUILD_RPATH "$ORIGIN")
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include ${ARG_INCLUDES})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# bd_program(<name> SOURCES ... [LINKS ...])
function(bd_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN/../lib")
  if(ARG_LINKS)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  endif()
endfunction()

# bd_test(<name> SOURCES ... [LINKS ...] [ENV ...])
# A GoogleTest program whose cases ctest runs one by one.
function(bd_test name)
  if(NOT BENCHDESK_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;ENV" ${ARGN})
  bd_program(${name} SOURCES ${ARG_SOURCES} LINKS ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests never touch the user's own station root: unless a test names its
  # own, it gets one in the build folder. The environment is set by running
  # the program through "cmake -E env", which discovery and ctest both use.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env BENCHDESK_TEST=1 BENCHDESK_ROOT=${CMAKE_BINARY_DIR}/test-root ${ARG_ENV})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300)
endfunction()

# bd_fuzzer(<name> SOURCES ... [LINKS ...] [SECONDS n])
# A libFuzzer target (clang builds with BENCHDESK_FUZZ) that ctest runs for a
# bounded time.
function(bd_fuzzer name)
  if(NOT BENCHDESK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LINKS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  bd_program(${name} SOURCES ${ARG_SOURCES} LINKS ${ARG_LINKS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -print_final_stats=0)
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600)
endfunction()

# bd_benchmark(<name> SOURCES ... [LINKS ...])
function(bd_benchmark name)
  if(NOT BENCHDESK_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  bd_program(${name} SOURCES ${ARG_SOURCES} LINKS ${ARG_LINKS} benchmark::benchmark)
endfunction()
