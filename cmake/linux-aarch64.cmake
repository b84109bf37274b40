# Cross-building the Linux program and its tests for 64-bit ARM (arm64) with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-aarch64.
set(SARVELIN_CROSS_TRIPLET aarch64-linux-gnu)
set(SARVELIN_CROSS_PROCESSOR aarch64)
set(SARVELIN_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
