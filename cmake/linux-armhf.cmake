# Cross-building the Linux program and its tests for 32-bit ARM with hardware floating point
# (armhf) with Debian's g++-arm-linux-gnueabihf; the tests run under qemu-arm.
set(SARVELIN_CROSS_TRIPLET arm-linux-gnueabihf)
set(SARVELIN_CROSS_PROCESSOR arm)
set(SARVELIN_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
