# Shared compile settings: every target links kestro_options.
add_library(kestro_options INTERFACE)
target_compile_options(kestro_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)
target_include_directories(kestro_options INTERFACE "${PROJECT_SOURCE_DIR}/src")

# The tests' build keeps every assertion (the thread guards among them); the program's build drops them.
if(KESTRO_TEST_ASSERTS)
  target_compile_options(kestro_options INTERFACE -UNDEBUG)
  target_compile_definitions(kestro_options INTERFACE QT_FORCE_ASSERTS)
endif()

if(KESTRO_SANITIZE STREQUAL "address")
  target_compile_options(kestro_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(kestro_options INTERFACE -fsanitize=address,undefined)
elseif(KESTRO_SANITIZE STREQUAL "thread")
  target_compile_options(kestro_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kestro_options INTERFACE -fsanitize=thread)
elseif(KESTRO_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in every library; the fuzz targets link the fuzzer itself (tests/fuzz).
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTRO_SANITIZE=fuzzer needs clang (CXX=clang++)")
  endif()
  target_compile_options(kestro_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(kestro_options INTERFACE -fsanitize=address,undefined)
elseif(NOT KESTRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KESTRO_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()

# kestro_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per source folder.
function(kestro_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC kestro_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# What every test case runs with besides its own home (cmake/TestEnvironment.cmake.in): the offscreen Qt platform
# and the sanitizers' options (the leak checker skips what libraries we call leak: tests/lsan-third-party.supp;
# ThreadSanitizer excuses what happens inside them: tests/tsan-third-party.supp).
# ThreadSanitizer's mutex-misuse reports are off (report_mutex_bugs=0); races and lock-order inversions are reported.
# It decides whether a lock call comes from an excused library by the call's return address, and Qt's own code ends
# in tail calls: QSqlDatabase::removeDatabase jumps to QReadWriteLock::unlock, which jumps to pthread_mutex_unlock
# when the lock was contended, so that unlock returns straight into our caller and is checked, while the lock call
# before it came from Qt Core and was excused: "unlock of an unlocked mutex" in a library worker's end, now and then.
set(KESTRO_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;\
TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 report_mutex_bugs=0 \
suppressions=${PROJECT_SOURCE_DIR}/tests/tsan-third-party.supp;\
ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-third-party.supp")

# Writes the script that gives the cases of the lists named in `lists` their environment (`environment` and a home of
# their own under test-home/<name>) and has CTest run it after reading the cases. `prelude`: CMake code run first.
function(kestro_write_test_environment name prelude lists environment)
  set(KESTRO_SET_PROPERTIES ON)
  if(ARGC GREATER 4)
    set(KESTRO_SET_PROPERTIES ${ARGV4})
  endif()
  set(KESTRO_TEST_NAME ${name})
  set(KESTRO_TEST_PRELUDE "${prelude}")
  set(KESTRO_TEST_LISTS "${lists}")
  set(KESTRO_TEST_ENVIRONMENT "${environment}")
  set(KESTRO_HOME_ROOT "${PROJECT_BINARY_DIR}/test-home/${name}")
  set(KESTRO_CACHE_HOME "${PROJECT_BINARY_DIR}/test-home/.cache")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/TestEnvironment.cmake.in"
    "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
endfunction()

# kestro_test_environment(<name> TESTS <test>... [ENVIRONMENT <setting>...])
# Tests made with add_test (a program run under xvfb-run, a script) get what every kestro_add_test case gets, and the
# extra settings. CTest reads the include scripts before such tests, so their environment is set here and the script
# only makes their homes empty.
function(kestro_test_environment name)
  cmake_parse_arguments(ARG "" "" "TESTS;ENVIRONMENT" ${ARGN})
  set(environment "${KESTRO_TEST_ENVIRONMENT}")
  if(ARG_ENVIRONMENT)
    string(APPEND environment ";${ARG_ENVIRONMENT}")
  endif()
  foreach(test IN LISTS ARG_TESTS)
    string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" folder "${test}")
    set(home "${PROJECT_BINARY_DIR}/test-home/${name}/${folder}")
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment};HOME=${home};\
XDG_DATA_HOME=${home}/.local/share;XDG_CONFIG_HOME=${home}/.config;\
XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-home/.cache")
  endforeach()
  string(REPLACE ";" " " tests "${ARG_TESTS}")
  kestro_write_test_environment(${name} "set(${name}_plain_tests ${tests})" "${name}_plain_tests" "" OFF)
endfunction()

# KESTRO_TEST_EXECUTABLES (a list; empty: all): the test executables a build makes and lists. The ThreadSanitizer half
# of CI builds and runs a chosen set (tests/tsan-ci.txt) to stay within CI's time.
set(KESTRO_TEST_EXECUTABLES "" CACHE STRING "Only these kestro_add_test executables are built and their cases listed")

# kestro_add_test(<name> SOURCES ... LIBS ... [LABEL unit|integration] [TIMEOUT s] [RESOURCE_LOCK name] [MAIN target])
# MAIN: the library with main() (default GTest::gmock_main; UI tests use kestro_ui_test_main).
# RESOURCE_LOCK: ctest runs no two of the executable's cases at once with others holding the same name (the JACK
# tests share one test server at a time; a case waiting for it must not spend its time-out waiting). Every case that
# starts a JACK test server needs RESOURCE_LOCK jackd.
# LOCKED_CASES: a gtest filter ("Suite.*:Other.Case"): only the cases it matches hold RESOURCE_LOCK; the others run
# alongside anything.
# One test executable per library, its cases discovered by CTest.
function(kestro_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;RESOURCE_LOCK;MAIN;LOCKED_CASES" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gmock_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestro_options kestro_test_support ${ARG_LIBS} ${ARG_MAIN})
  if(KESTRO_TEST_EXECUTABLES AND NOT name IN_LIST KESTRO_TEST_EXECUTABLES)
    # Not in the chosen set: made only when asked for by name, and its cases are not listed.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(lock_property "")
  if(ARG_RESOURCE_LOCK)
    set(lock_property RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_LOCKED_CASES AND ARG_RESOURCE_LOCK)
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_LOCKED_CASES}" TEST_LIST ${name}_free_tests
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LOCKED_CASES}" TEST_LIST ${name}_locked_tests
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock_property})
    set(KESTRO_TEST_LISTS "${name}_free_tests ${name}_locked_tests")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ${lock_property})
    set(KESTRO_TEST_LISTS "${name}_TESTS")
  endif()
  # The environment of every case (see cmake/TestEnvironment.cmake.in), set after discovery.
  kestro_write_test_environment(${name} "" "${KESTRO_TEST_LISTS}" "${KESTRO_TEST_ENVIRONMENT}")
endfunction()

# kestro_render_image_manifest(MANIFEST <file> SOURCE_ROOT <dir> OUTPUT_DIR <dir> COMMENT <text>
#                              PNGS <var> NAMES <var>)
# Reads an image manifest (lines "<png path> <svg path> <W>x<H>", '#' comments) and adds the command that draws the
# PNGs with kestro_render_images. PNGS receives the drawn files' full paths, NAMES their paths as the manifest gives them.
function(kestro_render_image_manifest)
  cmake_parse_arguments(ARG "" "MANIFEST;SOURCE_ROOT;OUTPUT_DIR;COMMENT;PNGS;NAMES" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_MANIFEST}")
  file(RELATIVE_PATH manifest_name "${PROJECT_SOURCE_DIR}" "${ARG_MANIFEST}")
  set(pngs "")
  set(names "")
  set(sources "")
  file(STRINGS "${ARG_MANIFEST}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([^ \t]+)[ \t]+([^ \t]+)[ \t]+[0-9]+x[0-9]+[ \t]*$")
      message(FATAL_ERROR "${manifest_name}: malformed line \"${line}\"")
    endif()
    list(APPEND pngs "${ARG_OUTPUT_DIR}/${CMAKE_MATCH_1}")
    list(APPEND names "${CMAKE_MATCH_1}")
    list(APPEND sources "${ARG_SOURCE_ROOT}/${CMAKE_MATCH_2}")
  endforeach()
  list(REMOVE_DUPLICATES sources)
  add_custom_command(OUTPUT ${pngs}
    COMMAND kestro_render_images "${ARG_MANIFEST}" "${ARG_SOURCE_ROOT}" "${ARG_OUTPUT_DIR}"
    DEPENDS kestro_render_images "${ARG_MANIFEST}" ${sources}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  set(${ARG_PNGS} "${pngs}" PARENT_SCOPE)
  set(${ARG_NAMES} "${names}" PARENT_SCOPE)
endfunction()
