# Cross-building the 32-bit Windows program on Linux with Debian's mingw-w64 compilers (the
# build where the input window record has the 17-word layout that callers expect).
set(SARVELIN_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# SSE2 arithmetic, as on every other target: the x87 unit's 80-bit intermediates would give
# other bytes. Every x86 processor since the Pentium 4 has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
