# Cross-building the 32-bit Windows program on Linux with Debian's mingw-w64 compilers (the
# build where the input window record has the 17-word layout that callers expect).
set(SARVELIN_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
