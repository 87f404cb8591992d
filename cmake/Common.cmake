# Settings shared by every build tree.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
endif()

# controls_portable_library(name SOURCES...): code with no Windows headers, built in every tree.
function(controls_portable_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# The Windows trees compile their test programs at -O1: most of such a tree's build is their
# GoogleTest-heavy code, which needs no more, and -O1 takes about a third less processor time than
# -O3. What they test (the servers, the libraries, the decoder) is built as shipped. The native
# trees keep their build type's level: their property tests run thousands of modelled swipes.
if(WIN32)
  set(CONTROLS_TEST_PROGRAM_OPTIMIZATION -O1)
else()
  set(CONTROLS_TEST_PROGRAM_OPTIMIZATION "")
endif()

# Every test program reads the same headers: GoogleTest and the standard library, and for the
# Windows tests the system's COM headers too. Each tree precompiles them once per kind
# (controls_make_test_headers, called once GoogleTest is there) and every test program reuses
# them (controls_test_headers). A precompiled header the compiler cannot use with a program's own
# options is read as the plain header instead: a program is never built differently, only slower.
set(CONTROLS_TEST_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstring>
    <functional> <map> <memory> <mutex> <string> <thread> <vector>)
set(CONTROLS_WINDOWS_HEADERS <windows.h> <ole2.h> <olectl.h> <ocidl.h>)

function(controls_make_test_headers)  # the libraries a test program links for GoogleTest
  add_library(controls_test_headers OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
  target_link_libraries(controls_test_headers PRIVATE ${ARGN})
  target_compile_options(controls_test_headers PRIVATE ${CONTROLS_TEST_PROGRAM_OPTIMIZATION})
  target_precompile_headers(controls_test_headers PRIVATE ${CONTROLS_TEST_HEADERS})
  if(WIN32)
    add_library(controls_windows_test_headers OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
    target_link_libraries(controls_windows_test_headers PRIVATE ${ARGN})
    target_compile_options(controls_windows_test_headers PRIVATE ${CONTROLS_TEST_PROGRAM_OPTIMIZATION})
    target_precompile_headers(controls_windows_test_headers PRIVATE
      ${CONTROLS_WINDOWS_HEADERS} ${CONTROLS_TEST_HEADERS})
  endif()
endfunction()

# controls_reuse_headers(<target> <headers target>): the target's C++ sources take the headers
# precompiled for <headers target>; its C sources (the interface identifiers MIDL writes) have no
# precompiled C headers to take.
function(controls_reuse_headers target headers)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${headers})
endfunction()

# controls_test_headers(<target> [WINDOWS]): a test program compiled at the tests' optimization,
# with the precompiled headers of its kind (WINDOWS: the system's headers too).
function(controls_test_headers target)
  cmake_parse_arguments(H "WINDOWS" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${CONTROLS_TEST_PROGRAM_OPTIMIZATION})
  if(H_WINDOWS)
    controls_reuse_headers(${target} controls_windows_test_headers)
  else()
    controls_reuse_headers(${target} controls_test_headers)
  endif()
endfunction()

# controls_test(<name> SOURCES ... [LIBS ...]): a GoogleTest executable of portable code,
# built and run in every tree: natively (with sanitizers in the sanitize tree) and under Wine.
function(controls_test name)
  if(WIN32)
    controls_wine_test(${name} PORTABLE ${ARGN})
  else()
    controls_native_test(${name} ${ARGN})
  endif()
endfunction()
