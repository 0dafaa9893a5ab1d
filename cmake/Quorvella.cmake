# Helpers shared by every folder: one static library per src/ folder, one test
# binary per tests/ folder, one benchmark binary per bench source.

# Build speed. Most of a file's compile time here goes into parsing the same Qt, standard
# library and GoogleTest headers again. Unity builds compile a library's (and a test folder's)
# files a few at a time in one unit, parsing those headers once per batch: the whole build
# takes about a third of the time. Each file keeps its helpers in an anonymous namespace, so
# two files of one batch must not give helpers the same name (the compiler says so).
# -DQV_UNITY_BUILD=OFF compiles every file alone, as a file-by-file check of its includes.
option(QV_UNITY_BUILD "Compile a library's or a test folder's files a few at a time" ON)
set(QV_UNITY_BATCH 8 CACHE STRING "Source files per compiled unit")

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-error=deprecated-declarations)
  if(QV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH})
    # A class in a file's anonymous namespace is that file's own either way; in a batch the
    # compiler no longer sees the file as the main one and would warn about every such member.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # Xlib's headers define macros (None, Bool, Status, CursorShape...) that break every Qt
    # header read after them in the same unit: a file that includes them is compiled alone.
    get_target_property(srcs ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(src IN LISTS srcs)
      if(src MATCHES "\\.cpp$")
        if(NOT IS_ABSOLUTE "${src}")
          set(src "${dir}/${src}")
        endif()
        file(STRINGS "${src}" xlib REGEX "^#include <X11/" LIMIT_COUNT 1)
        if(xlib)
          set_source_files_properties("${src}" TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endif()
endfunction()

# qv_library(<name> [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...])
# Builds qv_<name> from the .cpp/.h files of the calling folder (not its subfolders)
# unless SOURCES is given.
function(qv_library name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  qv_warnings(qv_${name})
endfunction()

# Seconds a test may run before ctest ends it.
set(QV_TEST_TIMEOUT 300)

# qv_test(<folder> [DEPS ...] [X11|SCREENS]) builds test_<folder> from tests/<folder>/*.cpp.
# X11 tests use the main that needs a real display; the others run offscreen, SCREENS
# ones on two offscreen screens side by side.
function(qv_test folder)
  cmake_parse_arguments(A "X11;SCREENS" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp
    ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
  string(REPLACE "/" "_" tname "${folder}")
  add_executable(test_${tname} ${srcs})
  set(extra_props)
  if(A_X11)
    target_link_libraries(test_${tname} PRIVATE qv_testmain_x11)
    set(label x11)
    # One X server and one clipboard per test: each runs alone in one of the private sessions
    # that scripts/x11-session starts (ctest hands them out as the resource "xsession").
    set(extra_props RESOURCE_GROUPS xsession:1)
    set_target_properties(test_${tname} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/x11-slot)
  elseif(A_SCREENS)
    target_link_libraries(test_${tname} PRIVATE qv_testmain_screens)
    set(label unit)
  else()
    target_link_libraries(test_${tname} PRIVATE qv_testmain)
    set(label unit)
  endif()
  target_link_libraries(test_${tname} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(test_${tname} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(test_${tname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  qv_warnings(test_${tname})
  # The test's own watchdog prints every thread's stack shortly before the limit
  # (tests/testmain/HangWatchdog.h): a hang seen once can be found.
  gtest_discover_tests(test_${tname} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT ${QV_TEST_TIMEOUT} ENVIRONMENT QV_TEST_TIMEOUT=${QV_TEST_TIMEOUT} ${extra_props})
endfunction()

# qv_bench(<name> <source> DEPS ...) builds build/bench/<name>.
function(qv_bench name source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  qv_warnings(${name})
endfunction()
