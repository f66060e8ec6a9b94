# Project-wide compiler settings and the helpers every component uses to
# declare its library, its tests and its benchmarks.

# Warnings on everywhere; a printf format that does not match its arguments
# fails the build (the log writers carry the format attribute).
add_compile_options(-Wall -Wextra -Werror=format)

# A variable that may be read before it is set fails the build that CI makes
# (Checked): GCC finds these only when it optimises, and the Release build
# is kept free of them. Not in the sanitizer or debug builds, where GCC's
# analysis sees other code and reports what is not there.
add_compile_options(
  "$<$<AND:$<CONFIG:Checked>,$<COMPILE_LANG_AND_ID:CXX,GNU>>:-Werror=maybe-uninitialized>"
  "$<$<AND:$<CONFIG:Checked>,$<COMPILE_LANG_AND_ID:C,GNU>>:-Werror=maybe-uninitialized>")

# Assertions guard internal invariants in every build type, so NDEBUG must
# not silence anything: our own HV_ASSERT ignores it, and we keep the
# standard assert() alive as well for the libraries we include.
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  foreach(lang C CXX)
    string(REPLACE "-DNDEBUG" "" CMAKE_${lang}_FLAGS_${config}
                   "${CMAKE_${lang}_FLAGS_${config}}")
  endforeach()
endforeach()

# Build type Checked, the one `make test` builds: optimised, assertions on
# (as in every type), no debug information. Debug information is about a
# quarter of a clean build's compile time and -O1 compiles a sixth faster
# than -O2, which matters on a two-core CI machine; `make run` keeps
# RelWithDebInfo.
# (Enabling a language already made the cache entries, empty, for the type
# being configured.)
foreach(lang C CXX)
  if(NOT CMAKE_${lang}_FLAGS_CHECKED)
    set(CMAKE_${lang}_FLAGS_CHECKED "-O1" CACHE STRING "${lang} flags of the Checked build type"
        FORCE)
  endif()
endforeach()

# The benchmark programs are part of `all` unless switched off, as the test
# build does (`make bench` builds them in its own Release tree).
option(HARMOVANTA_BENCHMARKS "Build the benchmark programs with all" ON)

# Test programs compile against precompiled headers (gtest, the standard
# library, Qt Widgets for the GUI tests), built once and shared by every test
# program through REUSE_FROM. A precompiled header is used only by programs
# compiled with the same flags as its owner, so programs that take Qt's
# flags without being GUI tests (those linking Qt5 themselves or built under
# QtDesktop/) compile without one. Every program that uses one compiles
# with -pthread, as the owner does: a header compiled with _REENTRANT
# defined serves only programs that define it too, and boost is left out
# for its link-kind definitions, which differ from program to program.
option(HARMOVANTA_TEST_PCH "Precompiled headers for the test programs" ON)

# Sanitizer builds: -DHARMOVANTA_SANITIZE=address (address + undefined
# behaviour) or -DHARMOVANTA_SANITIZE=thread.
set(HARMOVANTA_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")
if(HARMOVANTA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HARMOVANTA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HARMOVANTA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HARMOVANTA_SANITIZE must be address, thread or empty")
endif()

# Benchmarks land in one folder so that `make bench` can run them all;
# tools that want arguments land in another, which nothing runs on its own.
set(HARMOVANTA_BENCH_DIR ${CMAKE_BINARY_DIR}/bench)
set(HARMOVANTA_TOOLS_DIR ${CMAKE_BINARY_DIR}/tools)

# hv_add_test(<name> SOURCES <files...> LIBS <targets...> [ASAN_ONLY <filter>])
# Builds one GoogleTest executable and registers every test case with CTest
# so that each case runs in its own process (the core services are
# process-wide singletons); run directly, the program does the same
# (core2/utils/testing/case_per_process.h). A case that runs longer
# than 120 s has hung: CTest ends it and reports it failed.
# ASAN_ONLY names (as a Google Test filter, "Suite.Case:Suite.Other") the
# fuzz cases that check only that hostile input is read without harm: they
# can catch a fault only under AddressSanitizer, so they run in the ASan
# build alone, labelled "asan" (`ctest -L asan`), and the other builds leave
# them out.
# The owner of the test programs' precompiled header (one per process of
# CMake); made by the first test that uses it.
function(hv_test_pch_owner)
  if(TARGET hv_test_pch)
    return()
  endif()
  add_library(hv_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch_owner.cpp)
  target_link_libraries(hv_test_pch PRIVATE GTest::gtest)
  target_compile_options(hv_test_pch PRIVATE -pthread)
  target_precompile_headers(hv_test_pch PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<algorithm$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<atomic$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<chrono$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<fstream$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<memory$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<mutex$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<string$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<thread$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<vector$<ANGLE-R>>")
endfunction()

# The same for the GUI tests: made in the folder of the first GUI test, so
# that it takes the desktop's compile definitions (QtDesktop/CMakeLists.txt).
function(hv_gui_test_pch_owner)
  if(TARGET hv_gui_test_pch)
    return()
  endif()
  add_library(hv_gui_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch_owner.cpp)
  target_link_libraries(hv_gui_test_pch PRIVATE Qt5::Widgets Qt5::Test GTest::gtest)
  target_compile_options(hv_gui_test_pch PRIVATE -pthread)
  target_precompile_headers(hv_gui_test_pch PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<QApplication$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<QImage$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<QLabel$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<QPainter$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<QPushButton$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<QSignalSpy$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<memory$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<string$<ANGLE-R>>"
    "$<$<COMPILE_LANGUAGE:CXX>:<vector$<ANGLE-R>>")
endfunction()

function(hv_add_test name)
  cmake_parse_arguments(ARG "" "ASAN_ONLY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest
                                        hv_test_main GTest::gmock)
  string(FIND "${ARG_LIBS}" "Qt5::" qt_lib)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/QtDesktop/" qt_folder)
  if(HARMOVANTA_TEST_PCH AND qt_lib EQUAL -1 AND qt_folder EQUAL -1)
    hv_test_pch_owner()
    target_precompile_headers(${name} REUSE_FROM hv_test_pch)
    target_compile_options(${name} PRIVATE -pthread)
  endif()
  # A case that cannot run here (a system facility refused) calls
  # GTEST_SKIP() << "why": it prints one "SKIP:" line and exits with 77
  # (core2/utils/testing/skip_report.h).
  set(filter "")
  if(ARG_ASAN_ONLY)
    set(filter TEST_FILTER "-${ARG_ASAN_ONLY}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES ${filter}
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  TIMEOUT 120 SKIP_RETURN_CODE 77)
  if(ARG_ASAN_ONLY AND HARMOVANTA_SANITIZE STREQUAL "address")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                         TEST_FILTER "${ARG_ASAN_ONLY}"
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                    TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS asan)
  endif()
endfunction()

# hv_add_gui_test(<name> SOURCES <files...> LIBS <targets...>)
# As hv_add_test, for tests of widgets: the main() of the GUI test harness
# (QtDesktop/testing) makes the one QApplication, and CTest runs every case
# on Qt's offscreen platform. A skipped case exits with 77, as in hv_add_test.
function(hv_add_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gui_testing GTest::gtest
                                        GTest::gmock)
  if(HARMOVANTA_TEST_PCH)
    hv_gui_test_pch_owner()
    target_precompile_headers(${name} REUSE_FROM hv_gui_test_pch)
    target_compile_options(${name} PRIVATE -pthread)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                  SKIP_RETURN_CODE 77)
endfunction()

# hv_add_benchmark(<name> SOURCES <files...> LIBS <targets...> [GOOGLE])
# Builds one benchmark program into the benchmark folder. With GOOGLE the
# program is a Google Benchmark suite and gets its main().
function(hv_add_benchmark name)
  cmake_parse_arguments(ARG "GOOGLE" "" "SOURCES;LIBS" ${ARGN})
  if(HARMOVANTA_BENCHMARKS)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ARG_GOOGLE)
    target_link_libraries(${name} PRIVATE benchmark::benchmark
                                          benchmark::benchmark_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                           ${HARMOVANTA_BENCH_DIR})
endfunction()

# hv_add_tool(<name> SOURCES <files...> LIBS <targets...>)
# Builds a developer's program that takes arguments (kept with a
# component's benchmarks in its bench/ folder) into the tools folder.
function(hv_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                           ${HARMOVANTA_TOOLS_DIR})
endfunction()
