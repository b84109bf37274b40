# Cross-building the Windows program on Linux with Debian's 64-bit mingw-w64 compilers.
# The -posix variants: their thread model has std::mutex, which GoogleTest needs.
set(SARVELIN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
