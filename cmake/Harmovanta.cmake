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
# library, Boost's filesystem, Qt Widgets for the GUI
# tests), built once and shared by every test program through REUSE_FROM;
# libraries and programs share two more (the core's and the desktop's, with
# the same standard and Boost headers, the desktop's with Qt Widgets), put
# on at the end of the configure by hv_precompiled_headers(). A precompiled
# header serves only programs compiled with the flags it was made with, so
# every user of one compiles with -pthread and Boost's link-kind
# definitions, as its owner does, and with -Winvalid-pch, so that a header
# refused for a flag that differs warns instead of quietly costing the
# build its time. Programs that take Qt's flags without being GUI tests
# (those linking Qt5 themselves or built under QtDesktop/) compile without
# the test header; a target with compile options of its own (the
# fingerprinter's float variants) without any.
option(HARMOVANTA_TEST_PCH "Precompiled headers for the test programs" ON)
option(HARMOVANTA_LIBRARY_PCH "Precompiled headers for the libraries and programs" ON)

# What every precompiled header holds: the standard library's most used
# headers and Boost's filesystem. Not Boost's functions and signals: from a
# precompiled header, GCC reports a maybe-uninitialized warning inside
# boost::function, inlined into a lambda slot, that it keeps quiet when the
# same headers are read as text (as system headers).
set(HV_PCH_COMMON algorithm atomic chrono fstream functional map memory mutex string thread
                  unordered_map vector boost/filesystem.hpp)
set(HV_PCH_QT QApplication QFrame QHBoxLayout QImage QLabel QObject QPainter QPixmap
              QPushButton QString QTimer QVBoxLayout QWidget)
set(HV_PCH_BOOST_DEFINITIONS BOOST_ALL_NO_LIB BOOST_FILESYSTEM_DYN_LINK)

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

# _hv_pch_list(<out> <headers...>): the headers as a precompile list for
# C++ sources only (a target's C sources get none).
function(_hv_pch_list out)
  set(list)
  foreach(h IN LISTS ARGN)
    list(APPEND list "$<$<COMPILE_LANGUAGE:CXX>:<${h}$<ANGLE-R>>")
  endforeach()
  set(${out} ${list} PARENT_SCOPE)
endfunction()

# _hv_pch_flags(<target>): the flags a header's owner and its users share.
function(_hv_pch_flags target)
  target_compile_options(${target} PRIVATE -pthread -Winvalid-pch)
  target_compile_definitions(${target} PRIVATE ${HV_PCH_BOOST_DEFINITIONS})
endfunction()

# _hv_pch_owner(<name> LIBS <targets...> HEADERS <headers...>): a target
# whose sources build a precompiled header for others to reuse. Its C
# header holds only <stddef.h>: CMake asks one of a user with C sources.
function(_hv_pch_owner name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch_owner.cpp
                             ${PROJECT_SOURCE_DIR}/cmake/pch/pch_owner.c)
  target_link_libraries(${name} PRIVATE Boost::headers ${ARG_LIBS})
  _hv_pch_flags(${name})
  _hv_pch_list(headers ${ARG_HEADERS})
  target_precompile_headers(${name} PRIVATE ${headers} "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
endfunction()

# _hv_use_pch(<target> <owner>): <target> compiles with <owner>'s header.
function(_hv_use_pch target owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
  _hv_pch_flags(${target})
endfunction()

# The owner of the test programs' precompiled header (one per process of
# CMake); made by the first test that uses it.
function(hv_test_pch_owner)
  if(TARGET hv_test_pch)
    return()
  endif()
  _hv_pch_owner(hv_test_pch LIBS GTest::gtest HEADERS gtest/gtest.h ${HV_PCH_COMMON})
endfunction()

# The same for the GUI tests: made in the folder of the first GUI test, so
# that it takes the desktop's compile definitions (QtDesktop/CMakeLists.txt).
function(hv_gui_test_pch_owner)
  if(TARGET hv_gui_test_pch)
    return()
  endif()
  _hv_pch_owner(hv_gui_test_pch LIBS Qt5::Widgets Qt5::Test GTest::gtest
                HEADERS gtest/gtest.h QSignalSpy ${HV_PCH_QT} ${HV_PCH_COMMON})
endfunction()

# The longest a test case may run, core or GUI, in seconds: a case that
# runs longer has hung, and CTest ends it and reports it failed by name.
set(HV_TEST_CASE_TIMEOUT 120)

# hv_add_test(<name> SOURCES <files...> LIBS <targets...> [ASAN_ONLY <filter>])
# Builds one GoogleTest executable and registers every test case with CTest
# so that each case runs in its own process (the core services are
# process-wide singletons); run directly, the program does the same
# (core2/utils/testing/case_per_process.h). A case that runs longer
# than HV_TEST_CASE_TIMEOUT has hung: CTest ends it and reports it failed.
# ASAN_ONLY names (as a Google Test filter, "Suite.Case:Suite.Other") the
# fuzz cases that check only that hostile input is read without harm: they
# can catch a fault only under AddressSanitizer, so they run in the ASan
# build alone, labelled "asan" (`ctest -L asan`), and the other builds leave
# them out. ENVIRONMENT "NAME=value" sets one more variable for every case
# (a program whose cases all run in a changed process, such as one that
# finds a broken library first).
function(hv_add_test name)
  cmake_parse_arguments(ARG "" "ASAN_ONLY;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest
                                        hv_test_main GTest::gmock)
  string(FIND "${ARG_LIBS}" "Qt5::" qt_lib)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/QtDesktop/" qt_folder)
  if(HARMOVANTA_TEST_PCH AND qt_lib EQUAL -1 AND qt_folder EQUAL -1)
    hv_test_pch_owner()
    _hv_use_pch(${name} hv_test_pch)
  endif()
  # A case that cannot run here (a system facility refused) calls
  # GTEST_SKIP() << "why": it prints one "SKIP:" line and exits with 77
  # (core2/utils/testing/skip_report.h).
  set(filter "")
  if(ARG_ASAN_ONLY)
    set(filter TEST_FILTER "-${ARG_ASAN_ONLY}")
  endif()
  _hv_test_environment(environment "${ARG_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES ${filter}
                       PROPERTIES ${environment}
                                  TIMEOUT ${HV_TEST_CASE_TIMEOUT} SKIP_RETURN_CODE 77)
  if(ARG_ASAN_ONLY AND HARMOVANTA_SANITIZE STREQUAL "address")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                         TEST_FILTER "${ARG_ASAN_ONLY}"
                         PROPERTIES ${environment}
                                    TIMEOUT ${HV_TEST_CASE_TIMEOUT} SKIP_RETURN_CODE 77 LABELS asan)
  endif()
endfunction()

# The cases' environment as gtest_discover_tests' PROPERTIES: Qt's
# offscreen platform, and `variable` ("NAME=value") when given.
function(_hv_test_environment out variable)
  set(environment ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(variable MATCHES "^([^=]+)=(.*)$")
    list(APPEND environment ENVIRONMENT_MODIFICATION "${CMAKE_MATCH_1}=set:${CMAKE_MATCH_2}")
  endif()
  set(${out} ${environment} PARENT_SCOPE)
endfunction()

# hv_add_gui_test(<name> SOURCES <files...> LIBS <targets...> [ENVIRONMENT NAME=value])
# As hv_add_test, for tests of widgets: the main() of the GUI test harness
# (QtDesktop/testing) makes the one QApplication, and CTest runs every case
# on Qt's offscreen platform, in a process of its own, with the same limit
# per case. A skipped case exits with 77, as in hv_add_test.
function(hv_add_gui_test name)
  cmake_parse_arguments(ARG "" "ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} gui_testing GTest::gtest
                                        GTest::gmock)
  if(HARMOVANTA_TEST_PCH)
    hv_gui_test_pch_owner()
    _hv_use_pch(${name} hv_gui_test_pch)
  endif()
  _hv_test_environment(environment "${ARG_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       PROPERTIES ${environment}
                                  TIMEOUT ${HV_TEST_CASE_TIMEOUT} SKIP_RETURN_CODE 77)
endfunction()

# hv_add_benchmark(<name> SOURCES <files...> LIBS <targets...> [GOOGLE]
#                  [RUNS <arguments>...])
# Builds one benchmark program into the benchmark folder. With GOOGLE the
# program is a Google Benchmark suite and gets its main(). With RUNS,
# `make bench` runs the program once for each string of arguments (written
# one a line to <name>.runs beside it); without, once with none.
function(hv_add_benchmark name)
  cmake_parse_arguments(ARG "GOOGLE" "" "SOURCES;LIBS;RUNS" ${ARGN})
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
  if(ARG_RUNS)
    list(JOIN ARG_RUNS "\n" runs)
    file(WRITE ${HARMOVANTA_BENCH_DIR}/${name}.runs "${runs}\n")
  else()
    file(REMOVE ${HARMOVANTA_BENCH_DIR}/${name}.runs)
  endif()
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

# _hv_links(<target> <pattern> <out>): whether <target> links, directly or
# through our libraries' links, a library whose name matches <pattern>.
function(_hv_links target pattern out)
  set(seen)
  set(todo ${target})
  set(found FALSE)
  while(todo AND NOT found)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(l IN LISTS links)
      if(l MATCHES "${pattern}")
        set(found TRUE)
      endif()
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      list(APPEND todo ${l})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# hv_precompiled_headers(): called once at the end of the top CMakeLists
# (after cmake/LinkGraph.cmake is included, whose target walk it uses).
# Every library and program with C++ sources that has no precompiled header
# yet (the tests have theirs) and no compile options of its own reuses the
# desktop's header when it is the desktop's and links Qt Widgets, the core's
# when it links no Qt.
function(hv_precompiled_headers)
  if(NOT HARMOVANTA_LIBRARY_PCH)
    return()
  endif()
  _hv_targets_below(${PROJECT_SOURCE_DIR} targets)
  get_property(common_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  set(core)
  set(desktop)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(sources ${t} SOURCES)
    if(reused OR own OR NOT options STREQUAL common_options OR NOT sources MATCHES "\\.cpp(;|$)")
      continue()
    endif()
    _hv_links(${t} "Qt5::Widgets" widgets)
    get_target_property(folder ${t} SOURCE_DIR)
    if(widgets AND folder MATCHES "^${PROJECT_SOURCE_DIR}/QtDesktop(/|$)")
      list(APPEND desktop ${t})
      continue()
    endif()
    _hv_links(${t} "Qt5::" qt)
    if(NOT qt)
      list(APPEND core ${t})
    endif()
  endforeach()
  if(core)
    _hv_pch_owner(hv_core_pch HEADERS ${HV_PCH_COMMON})
    foreach(t IN LISTS core)
      _hv_use_pch(${t} hv_core_pch)
    endforeach()
  endif()
  if(desktop)
    # The desktop's folder-wide definitions change Qt's headers.
    get_property(desktop_definitions DIRECTORY ${PROJECT_SOURCE_DIR}/QtDesktop
                 PROPERTY COMPILE_DEFINITIONS)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
    _hv_pch_owner(hv_desktop_pch LIBS Qt5::Widgets HEADERS ${HV_PCH_QT} ${HV_PCH_COMMON})
    target_compile_definitions(hv_desktop_pch PRIVATE ${desktop_definitions})
    foreach(t IN LISTS desktop)
      _hv_use_pch(${t} hv_desktop_pch)
    endforeach()
  endif()
endfunction()
