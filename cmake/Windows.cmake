# Windows builds (32-bit and 64-bit): type libraries with widl, resources with windres,
# GoogleTest built from Debian's sources with the cross compiler, and every test run under Wine
# in a prefix of the tree's own architecture.

# --- Target architecture --------------------------------------------------------------------
# CONTROLS_WINE_ARCH is the Wine prefix's architecture and widl's target (win32 or win64);
# WINE_LOADER the loader that starts Wine's own programs (regsvr32, cscript, reg) in the prefix's
# native architecture. A program given by its path runs in its own architecture whichever loader
# starts it: Wine picks the loader by the executable's machine type.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CONTROLS_WINE_ARCH win64)
  find_program(WINE_LOADER wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(stdole_dirs /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows)
else()
  set(CONTROLS_WINE_ARCH win32)
  find_program(WINE_LOADER wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(stdole_dirs /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows)
endif()

# --- Warnings that catch pointers cut to 32 bits -----------------------------------------------
# Errors in both Windows trees, so that code which would truncate a handle or a pointer on the
# 64-bit target does not build on the 32-bit one either: integer/pointer casts of another size
# (C and C++), calls through function pointers of another type (window procedures, callbacks),
# and printf formats that do not fit the argument's size.
add_compile_options(
  -Werror=int-to-pointer-cast
  $<$<COMPILE_LANGUAGE:C>:-Werror=pointer-to-int-cast>
  -Werror=cast-function-type
  -Werror=format)

# --- IDL and type libraries -------------------------------------------------------------
find_program(WIDL NAMES ${MINGW_PREFIX}-widl widl REQUIRED)
find_path(WINE_IDL_DIR oaidl.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(WINE_STDOLE_DIR stdole2.tlb
  PATHS ${stdole_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# controls_idl(<idl file>): compiles the IDL into <name>.tlb, <name>.h and <name>_i.c in the
# current binary folder. Sets <name>_TLB, <name>_HEADER and <name>_IID_SOURCE in the caller.
function(controls_idl idl)
  get_filename_component(name ${idl} NAME_WE)
  get_filename_component(src ${idl} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(widl_args -I${WINE_IDL_DIR} -I${CMAKE_CURRENT_SOURCE_DIR} -L${WINE_STDOLE_DIR} --${CONTROLS_WINE_ARCH})
  add_custom_command(
    OUTPUT ${out}/${name}.tlb ${out}/${name}.h ${out}/${name}_i.c
    COMMAND ${WIDL} ${widl_args} -t -o ${out}/${name}.tlb ${src}
    COMMAND ${CMAKE_COMMAND} -DIDL=${src} -DTLB=${out}/${name}.tlb
            -P ${CMAKE_SOURCE_DIR}/cmake/check-typelib-id.cmake
    COMMAND ${WIDL} ${widl_args} -h -o ${out}/${name}.h ${src}
    COMMAND ${WIDL} ${widl_args} -u -o ${out}/${name}_i.c ${src}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/cmake/check-typelib-id.cmake
    COMMENT "widl ${name}.idl"
    VERBATIM)
  set(${name}_TLB ${out}/${name}.tlb PARENT_SCOPE)
  set(${name}_HEADER ${out}/${name}.h PARENT_SCOPE)
  set(${name}_IID_SOURCE ${out}/${name}_i.c PARENT_SCOPE)
endfunction()

# controls_resources(<rc file> DEPENDS files...): a resource script compiled by windres; it
# may embed files made at build time (a type library) from the current binary folder.
function(controls_resources rc)
  cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
  set(deps)
  foreach(d IN LISTS R_DEPENDS)
    get_filename_component(d ${d} ABSOLUTE)
    list(APPEND deps ${d})
  endforeach()
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${deps}")
endfunction()

# The Windows code reads the system's COM headers and the standard library in every file: the tree
# precompiles them once at the shipped build's options, and each Windows library and server
# reuses them (controls_windows_headers). Portable code never takes them.
add_library(controls_windows_headers OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
target_precompile_headers(controls_windows_headers PRIVATE ${CONTROLS_WINDOWS_HEADERS}
  <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex> <string> <vector>)

# controls_windows_headers(<target>...): Windows code that reuses the precompiled system headers.
function(controls_windows_headers)
  foreach(target ${ARGN})
    controls_reuse_headers(${target} controls_windows_headers)
  endforeach()
endfunction()

# controls_com_server(<name> SOURCES ... DEF <def> [LIBS ...]): an in-process COM server DLL
# named <name>.dll with undecorated exports from the .def file.
function(controls_com_server name)
  cmake_parse_arguments(S "" "DEF" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${S_SOURCES} ${S_DEF})
  controls_windows_headers(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
  # The .def names the exports undecorated; the fix-up binds them to the stdcall symbols.
  target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup $<$<CONFIG:Release>:-s>)
  target_link_libraries(${name} PRIVATE ${S_LIBS} ole32 oleaut32 uuid)
  set_property(TARGET ${name} APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# --- GoogleTest from Debian's sources ---------------------------------------------------
set(GTEST_SOURCE_DIR /usr/src/googletest/googletest)
if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${GTEST_SOURCE_DIR} (package googletest)")
endif()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
target_compile_options(gtest PRIVATE ${CONTROLS_TEST_PROGRAM_OPTIMIZATION})
target_compile_options(gtest_main PRIVATE ${CONTROLS_TEST_PROGRAM_OPTIMIZATION})
controls_make_test_headers(gtest_main gtest)

# --- Wine ---------------------------------------------------------------------------------
# Every build tree has its own prefix and its own X display (Xvfb), started by the "wine"
# test fixture and stopped at its end; wine-run runs one program there. The session keeps one
# persistent wineserver per prefix, so Wine stays warm from the first test to the last. Every
# prefix of the tree is a copy of one template made once with wineboot (WINE_TEMPLATE).
set(WINE_STATE_DIR ${CMAKE_BINARY_DIR}/wine)
set(WINE_PREFIX ${WINE_STATE_DIR}/prefix)
set(WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine-template)
set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
set(WINE_SESSION ${CMAKE_BINARY_DIR}/wine-session)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${WINE_RUN} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-session.sh.in ${WINE_SESSION} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN})

add_test(NAME wine.session.start COMMAND ${WINE_SESSION} start)
add_test(NAME wine.session.stop COMMAND ${WINE_SESSION} stop)
set_tests_properties(wine.session.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine.session.stop PROPERTIES FIXTURES_CLEANUP wine)

# --- Sound input ----------------------------------------------------------------------------
# A private PulseAudio server per build tree (fixture "pulse"), whose default source is the
# monitor of a null sink "line": Wine's wave input records what PULSE_PLAYER plays into "line".
# A second null sink "reader" is a second input, not the default ("Monitor of CardReader").
# Tests that need sound require the fixture and take PULSE_TEST_ENVIRONMENT (with WAIT_FILE, the
# program the card-read scripts wait with); tests that must find no sound server at all take
# NO_SOUND_ENVIRONMENT (a server address where none listens).
find_program(PACAT pacat REQUIRED)
set(PULSE_STATE_DIR ${CMAKE_BINARY_DIR}/pulse)
set(PULSE_SESSION ${CMAKE_BINARY_DIR}/pulse-session)
configure_file(${CMAKE_SOURCE_DIR}/cmake/pulse-session.sh.in ${PULSE_SESSION} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_test(NAME pulse.session.start COMMAND ${PULSE_SESSION} start)
add_test(NAME pulse.session.stop COMMAND ${PULSE_SESSION} stop)
set_tests_properties(pulse.session.start PROPERTIES FIXTURES_SETUP pulse TIMEOUT 60)
set_tests_properties(pulse.session.stop PROPERTIES FIXTURES_CLEANUP pulse)
set(PULSE_TEST_ENVIRONMENT
  "PULSE_SERVER=unix:${PULSE_STATE_DIR}/run/pulse/native" "PULSE_PLAYER=${PACAT}"
  "WAIT_FILE=$<TARGET_FILE:wait_file>")
set(NO_SOUND_ENVIRONMENT "PULSE_SERVER=unix:${PULSE_STATE_DIR}/nowhere/native")

# winpath(<var> <unix path>): the same file seen from Wine (drive Z: is the Unix root).
function(winpath var path)
  string(REPLACE "/" "\\" p "${path}")
  set(${var} "Z:${p}" PARENT_SCOPE)
endfunction()

# --- What Windows tests share ----------------------------------------------------------------
# The Windows trees run their tests in parallel (scripts/test.sh: ctest -j). Everything a test
# shares with others running at the same time is stated, never left to luck: a fixture for what
# must be set up first (wine, pulse, a registered server, packaging), and a CTest RESOURCE_LOCK
# for what only one test may use at a time. The locks in use:
#   sound_input           the tree's sound server: plays into its line or records from it; also
#                         held by a test that writes the InputDevice setting (every recording
#                         reads it)
#   DisplayFocus          the X display's active window and focus: a test that shows a window
#                         which takes the activation (a top-level window, a message box) or
#                         checks the focus
#   FingerImageFiles      C:\FingerImage\ in the tree's prefix
#   <Server>Registration  a server's registration in the prefix (LayerTestServer, Velquist,
#                         QuorvaneBiometric, FingerSdkSim): a test that changes it, or needs it
#                         unchanged (the 64-bit tree's wow64 test registers and removes the
#                         32-bit builds, whose ProgIDs both registry views share)
#   SitePolicy            the machine's AllowedSites policy in the prefix: a test that writes it
#   VelquistDiagnostics   the card-swipe control's FailedSwipeFolder value and the folder it
#                         names: a test that sets it, or that records with the control while
#                         another test may play a swipe (its failed swipes would land there)
# The helpers below take them as LOCKS ...; a test added by add_test states them with
# set_tests_properties(... RESOURCE_LOCK ...).

# controls_wine_test(<name> [PORTABLE] SOURCES ... [LIBS ...] [FIXTURES ...] [LOCKS ...]): a
# GoogleTest executable built for Windows and run under Wine as one CTest test, holding the locks
# given. PORTABLE: a test of portable code, compiled without the system's headers.
function(controls_wine_test name)
  cmake_parse_arguments(T "PORTABLE" "" "SOURCES;LIBS;FIXTURES;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_PORTABLE)
    controls_test_headers(${name})
  else()
    controls_test_headers(${name} WINDOWS)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main gtest)
  add_test(NAME wine.${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(wine.${name} PROPERTIES FIXTURES_REQUIRED "wine;${T_FIXTURES}" TIMEOUT 600)
  if(T_LOCKS)
    set_tests_properties(wine.${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# controls_register(<dll target> [ARGS ...]): registers the server in the prefix with regsvr32
# as a fixture of the same name that script tests can require; unregistered at the end.
function(controls_register dll)
  cmake_parse_arguments(R "" "" "ARGS" ${ARGN})
  add_test(NAME wine.register.${dll}
    COMMAND ${WINE_RUN} regsvr32 /s ${R_ARGS} $<TARGET_FILE:${dll}>)
  set_tests_properties(wine.register.${dll} PROPERTIES
    FIXTURES_SETUP ${dll} FIXTURES_REQUIRED wine)
endfunction()

# controls_script_test(<name> SCRIPT <file> [FIXTURES ...] [LOCKS ...] [PASS regex]): a JScript
# or VBScript run by Wine's cscript; it fails by exiting non-zero (WScript.Quit) or by missing the
# regex. It holds the locks given.
function(controls_script_test name)
  cmake_parse_arguments(T "" "SCRIPT;PASS" "FIXTURES;LOCKS" ${ARGN})
  get_filename_component(script ${T_SCRIPT} ABSOLUTE)
  winpath(wscript "${script}")
  add_test(NAME wine.${name} COMMAND ${WINE_RUN} cscript //nologo ${wscript})
  set_tests_properties(wine.${name} PROPERTIES FIXTURES_REQUIRED "wine;${T_FIXTURES}" TIMEOUT 300)
  if(T_LOCKS)
    set_tests_properties(wine.${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_PASS)
    set_tests_properties(wine.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${T_PASS}")
  endif()
endfunction()
