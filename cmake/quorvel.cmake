# Shared build rules: every target gets the same strict warnings, and tests
# and libraries are declared through these helpers so that no folder picks
# its own flags.

add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Werror)
# GCC 12 reports `"text" + std::string` as an overlapping memcpy inside
# libstdc++ (a false positive of its -Wrestrict at -O2, GCC bug 105651).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quorvel_warnings INTERFACE -Wno-restrict)
endif()

if(QUORVEL_SANITIZE)
  add_compile_options(-fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVEL_SANITIZE})
  # ThreadSanitizer cannot follow Asio's standalone fences (GCC refuses them
  # under -Werror): without them Asio orders its handlers by its mutexes
  # alone, which it sees. Set for every target, so that all agree. And its
  # instrumentation at -O1 leads GCC's null-pointer analysis to paths that
  # do not exist (CLI11's string splitting); the other builds keep that
  # warning.
  if(QUORVEL_SANITIZE MATCHES "thread")
    add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
    target_compile_options(quorvel_warnings INTERFACE -Wno-null-dereference)
  endif()
endif()

# Build time (bench/README.md, "The front doors on a fresh clone"). Every
# test file takes in GoogleTest, GoogleMock and much of the standard library,
# which took as long to compile as the test itself: the tests share one
# precompiled header of them per build tree. A file that it does not fit
# fails the build (-Winvalid-pch under -Werror), it never silently compiles
# without it. Left out on purpose: nlohmann-json and CLI11, whose inline code
# a file then compiles whether it uses them or not (CLI11: eight seconds a
# file at -O3), and the libraries, where GCC 12 then reports bogus
# -Wstringop-overflow inside libstdc++ in several files (as with -Wrestrict
# above). A test file that meets such a warning is compiled without the
# header (its folder sets SKIP_PRECOMPILE_HEADERS on it).
option(QUORVEL_PCH "Precompile the headers that every test takes in" ON)
# Whole builds (`make test`, `make demo`) compile each target's files in
# batches of QUORVEL_UNITY_BATCH (CMake's unity build): what the files of a
# batch share, the inline code of the standard library, GoogleTest and
# nlohmann-json that each file compiled again, is compiled once a batch, a
# third to a half less work. Off by default and in the inner loop's build,
# where a change would compile its whole batch again. The files of a target
# then share one translation unit: two of them may not define one name in
# their anonymous namespaces.
option(QUORVEL_UNITY "Compile each target's files in batches (whole builds)" OFF)
set(QUORVEL_UNITY_BATCH 8 CACHE STRING "Files a batch of the unity build")
if(QUORVEL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QUORVEL_UNITY_BATCH})
endif()
# SDL2's flags define _REENTRANT, which the C library's headers read, on
# some files only; -pthread defines it on every file, so that all agree.
add_compile_options(-pthread)
# The tests' own code at -O1 in an optimised build: the code under test keeps
# its build type's optimisation (the app's speed), the test bodies, whose
# speed nothing measures, compile in a fraction of the time. The sanitizer
# builds compile everything at -O1 already.
set(QUORVEL_TEST_OPTIMIZE $<$<CONFIG:Release>:-O1>)

# quorvel_test_pch(TARGET): TARGET takes the tests' precompiled header, made
# by one donor target per build tree.
function(quorvel_test_pch target)
  if(NOT QUORVEL_PCH)
    return()
  endif()
  if(NOT TARGET quorvel_pch_test)
    add_library(quorvel_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(quorvel_pch_test PRIVATE quorvel_warnings GTest::gtest GTest::gmock)
    target_compile_options(quorvel_pch_test PRIVATE ${QUORVEL_TEST_OPTIMIZE})
    target_precompile_headers(quorvel_pch_test PRIVATE
      <algorithm> <array> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
      <optional> <sstream> <stdexcept> <string> <string_view> <thread> <utility> <vector>
      <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM quorvel_pch_test)
endfunction()

# quorvel_library(NAME SOURCES... [DEPS ...])
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE quorvel_warnings)
endfunction()

# What every test entry runs with. Under a sanitizer a finding fails the
# test that met it (UndefinedBehaviorSanitizer would otherwise only print
# and go on), so that a plain `ctest` in a sanitizer build fails on one.
set(QUORVEL_TEST_ENV "")
if(QUORVEL_SANITIZE)
  set(QUORVEL_TEST_ENV
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp"
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp")
endif()
# Every test binary and what the tests run besides (the sanitizer builds
# build only these).
add_custom_target(quorvel_tests)
# Where the run's PostgreSQL server writes down where it is (tests/support).
set(QUORVEL_TEST_PG_STATE ${PROJECT_BINARY_DIR}/tests/postgres-server)

# quorvel_test(NAME SOURCES... [DEPS ...] [LABELS ...] [SHARDS N] [LOAD|FAULT]
#              [ALONE CASE...])
# One GoogleTest binary, run as N CTest entries (default 1) that share its
# cases out between them (GoogleTest's sharding): each process pays its
# set-up (a display, a database) once for many cases, and a long binary
# still spreads over the cores. A failing entry's output names the failed
# cases at its end. Entries labelled postgres use the run's one server.
# LOAD: tests that keep many cores busy on purpose; none runs beside another
# LOAD or FAULT test. FAULT: tests of the app's bounds (a frozen server, a
# locked file), which mostly wait out those bounds: they run beside each
# other, never beside a LOAD test. Both start first, since together they
# take longest. Each FAULT entry takes one of QUORVEL_FAULT_SLOTS locks in
# turn, a LOAD entry takes them all (a lock shared is a lock waited for).
# ALONE: cases that need a process that no other case has touched, each an
# entry of its own (NAME/CASE).
# WEB: the page's build runs it too, under Node (it needs none of the Linux
# platform's pieces); the other tests are the Linux build's alone.
function(quorvel_test name)
  cmake_parse_arguments(ARG "LOAD;FAULT;WEB" "SHARDS" "SOURCES;DEPS;LABELS;ALONE" ${ARGN})
  if(QUORVEL_PLATFORM STREQUAL "web" AND NOT ARG_WEB)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(QUORVEL_PLATFORM STREQUAL "web")
    # Node's own file system, a loader that reads the module from a file,
    # and an exit when main returns (the workers' pool would hold it).
    target_link_options(${name} PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1)
  endif()
  add_dependencies(quorvel_tests ${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main quorvel_warnings)
  target_compile_options(${name} PRIVATE ${QUORVEL_TEST_OPTIMIZE})
  quorvel_test_pch(${name})
  target_compile_definitions(${name} PRIVATE
    QUORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env ${QUORVEL_TEST_ENV})
  if("postgres" IN_LIST ARG_LABELS)
    list(APPEND env "QUORVEL_TEST_PG=${QUORVEL_TEST_PG_STATE}")
  endif()
  quorvel_test_entries(entries ${name} "${env}" "${ARG_SHARDS}" ${ARG_ALONE})
  set_property(TEST ${entries} PROPERTY LABELS ${ARG_LABELS})
  if("postgres" IN_LIST ARG_LABELS)
    set_property(TEST ${entries} PROPERTY FIXTURES_REQUIRED quorvel_postgres)
  endif()
  if(ARG_LOAD OR ARG_FAULT)
    quorvel_test_locks(${ARG_LOAD} ${entries})
    set_property(TEST ${entries} PROPERTY COST 1000)
  endif()
endfunction()

# quorvel_test_locks(LOAD ENTRY...): the resource locks of LOAD or FAULT
# entries (see quorvel_test). A lock per FAULT entry, whose number is not
# known before every folder is read, would have to be set where the LOAD
# tests are defined; a fixed number of slots, more than there are FAULT
# entries, avoids that.
set(QUORVEL_FAULT_SLOTS 12)
function(quorvel_test_locks load)
  math(EXPR last "${QUORVEL_FAULT_SLOTS} - 1")
  if(load)
    set(locks quorvel_load)
    foreach(slot RANGE ${last})
      list(APPEND locks quorvel_fault_${slot})
    endforeach()
    set_property(TEST ${ARGN} PROPERTY RESOURCE_LOCK ${locks})
    return()
  endif()
  foreach(entry ${ARGN})
    get_property(next GLOBAL PROPERTY quorvel_next_fault_slot)
    if(NOT next)
      set(next 0)
    endif()
    set_property(TEST ${entry} PROPERTY RESOURCE_LOCK quorvel_fault_${next})
    math(EXPR next "(${next} + 1) % ${QUORVEL_FAULT_SLOTS}")
    set_property(GLOBAL PROPERTY quorvel_next_fault_slot ${next})
  endforeach()
endfunction()

# quorvel_test_runs_app(TARGET): TARGET's tests start the `quorvel` binary.
# Its link waits for the binary, its compiles do not: with the binary as a
# dependency of the target itself, Ninja would hold back the compiles of its
# files until the whole app is linked (in the ASan build, half a minute of
# compiles after the app's longest file).
function(quorvel_test_runs_app target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/quorvel)
endfunction()

# quorvel_test_entries(OUT BINARY ENV SHARDS ALONE...): the entries of one
# binary, their names into OUT: each ALONE case by itself, then the other
# cases in SHARDS shards (empty: one).
function(quorvel_test_entries out binary env shards)
  set(entries "")
  foreach(case ${ARGN})
    quorvel_test_entry(${binary}/${case} ${binary} "${env}" --gtest_filter=${case})
    list(APPEND entries ${binary}/${case})
  endforeach()
  set(others "")
  if(ARGN)
    list(JOIN ARGN ":" alone)
    set(others --gtest_filter=-${alone})
  endif()
  if(NOT shards OR shards EQUAL 1)
    quorvel_test_entry(${binary} ${binary} "${env}" ${others})
    list(APPEND entries ${binary})
  else()
    math(EXPR last "${shards} - 1")
    foreach(shard RANGE ${last})
      set(shard_env ${env} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
      quorvel_test_entry(${binary}/${shard} ${binary} "${shard_env}" ${others})
      list(APPEND entries ${binary}/${shard})
    endforeach()
  endif()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# quorvel_test_entry(ENTRY BINARY ENV ARGS...): one CTest entry.
function(quorvel_test_entry entry binary env)
  add_test(NAME ${entry} COMMAND ${binary} ${ARGN})
  set_property(TEST ${entry} PROPERTY ENVIRONMENT ${env})
endfunction()
