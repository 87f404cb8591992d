# Cross build for 64-bit Windows (x86-64) with mingw-w64. Doubles are SSE2 on x86-64 already,
# so floating-point results match the native build and the 32-bit one.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
